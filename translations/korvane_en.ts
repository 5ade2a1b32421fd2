<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>Korvane</name>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Графика ROM-образов GBA</source>
        <translation>Graphics of GBA ROM images</translation>
    </message>
    <message>
        <source>Распаковка и запаковка LZ77, экспорт и импорт</source>
        <translation>LZ77 unpacking and packing, export and import</translation>
    </message>
    <message>
        <source>Все файлы</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>Все файлы (*.*)</source>
        <translation>All files (*.*)</translation>
    </message>
    <message>
        <source>Картинки BMP (*.bmp)</source>
        <translation>BMP pictures (*.bmp)</translation>
    </message>
    <message>
        <source>Все поддерживаемые форматы (*.gba; *.bin)</source>
        <translation>All supported formats (*.gba; *.bin)</translation>
    </message>
    <message>
        <source>Бинарные файлы (*.*)</source>
        <translation>Binary files (*.*)</translation>
    </message>
    <message>
        <source>Бинарные файлы (*.bin)</source>
        <translation>Binary files (*.bin)</translation>
    </message>
    <message>
        <source>Палитры (*.plt)</source>
        <translation>Palettes (*.plt)</translation>
    </message>
    <message>
        <source>Адрес начала картинки</source>
        <translation>Picture offset</translation>
    </message>
    <message>
        <source>Размер запаковываемых данных</source>
        <translation>Size of the data to pack</translation>
    </message>
    <message>
        <source>Ширина тайла</source>
        <translation>Tile width</translation>
    </message>
    <message>
        <source>Высота тайла</source>
        <translation>Tile height</translation>
    </message>
    <message>
        <source>Столбцов в блоке</source>
        <translation>Tiles across</translation>
    </message>
    <message>
        <source>Рядов в блоке</source>
        <translation>Tiles down</translation>
    </message>
    <message>
        <source>Столбцов</source>
        <translation>Blocks across</translation>
    </message>
    <message>
        <source>Строк</source>
        <translation>Blocks down</translation>
    </message>
    <message>
        <source>Формат:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>(не для картинок)</source>
        <translation>(not for pictures)</translation>
    </message>
    <message>
        <source>Особенности сжатия</source>
        <translation>Compression options</translation>
    </message>
    <message>
        <source>Заголовок под LZ</source>
        <translation>Header inside LZ</translation>
    </message>
    <message>
        <source>Без нулей</source>
        <translation>No zeros</translation>
    </message>
    <message>
        <source>Файл: %1 (%2 байт)</source>
        <translation>File: %1 (%2 bytes)</translation>
    </message>
    <message>
        <source>, палитра: </source>
        <translation>, palette: </translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Открыть файл</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>Открыть палитру</source>
        <translation>Open palette</translation>
    </message>
    <message>
        <source>Недавние файлы</source>
        <translation>Recent files</translation>
    </message>
    <message>
        <source>Изображение</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Экспорт картинки BMP</source>
        <translation>Export BMP picture</translation>
    </message>
    <message>
        <source>Импорт картинки BMP</source>
        <translation>Import BMP picture</translation>
    </message>
    <message>
        <source>Распаковка LZ данных в файл</source>
        <translation>Unpack LZ data to file</translation>
    </message>
    <message>
        <source>Запаковка LZ данных в файл</source>
        <translation>Pack LZ data to file</translation>
    </message>
    <message>
        <source>Просмотр</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Найти LZ77-потоки…</source>
        <translation>Find LZ77 streams…</translation>
    </message>
    <message>
        <source>Помощь</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Масштаб:</source>
        <translation>Zoom:</translation>
    </message>
    <message>
        <source>Сетка тайлов</source>
        <translation>Tile grid</translation>
    </message>
    <message>
        <source>Сетка блоков</source>
        <translation>Block grid</translation>
    </message>
    <message>
        <source>Рисую…</source>
        <translation>Drawing…</translation>
    </message>
    <message>
        <source>x %1, y %2 · тайл %3 (%4, %5) · блок %6 (%7, %8) · </source>
        <translation>x %1, y %2 · tile %3 (%4, %5) · block %6 (%7, %8) · </translation>
    </message>
    <message>
        <source>не нарисован</source>
        <translation>not drawn</translation>
    </message>
    <message>
        <source>индекс %1 · цвет %2</source>
        <translation>index %1 · colour %2</translation>
    </message>
    <message>
        <source>Цвет %1 (0x%2): %3</source>
        <translation>Colour %1 (0x%2): %3</translation>
    </message>
    <message>
        <source>Поиск LZ77-потоков</source>
        <translation>LZ77 stream search</translation>
    </message>
    <message>
        <source>Выравнивание:</source>
        <translation>Alignment:</translation>
    </message>
    <message>
        <source>Размер от:</source>
        <translation>Size from:</translation>
    </message>
    <message>
        <source>до:</source>
        <translation>to:</translation>
    </message>
    <message>
        <source>Все чистые потоки</source>
        <translation>All clean streams</translation>
    </message>
    <message>
        <source>Также потоки, которые не записал бы ни один упаковщик</source>
        <translation>Also streams that no packer would write</translation>
    </message>
    <message>
        <source>Искать</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Адрес</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>Размер</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Сжато</source>
        <translation>Packed</translation>
    </message>
    <message>
        <source>Указатель</source>
        <translation>Pointer</translation>
    </message>
    <message>
        <source>Остановить</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Поиск…</source>
        <translation>Searching…</translation>
    </message>
    <message numerus="yes">
        <source>Последняя ссылка выходит за размер на %n байт</source>
        <translation>
            <numerusform>The last reference runs %n byte past the size</numerusform>
            <numerusform>The last reference runs %n bytes past the size</numerusform>
        </translation>
    </message>
    <message>
        <source>Поиск остановлен. </source>
        <translation>Search stopped. </translation>
    </message>
    <message>
        <source>Найдено потоков: %1</source>
        <translation>Streams found: %1</translation>
    </message>
    <message>
        <source>Картинки PNG (*.png)</source>
        <translation>PNG pictures (*.png)</translation>
    </message>
    <message>
        <source>Палитры JASC-PAL (*.pal)</source>
        <translation>JASC-PAL palettes (*.pal)</translation>
    </message>
    <message>
        <source>Палитры GIMP (*.gpl)</source>
        <translation>GIMP palettes (*.gpl)</translation>
    </message>
    <message>
        <source>Палитры Adobe (*.act)</source>
        <translation>Adobe palettes (*.act)</translation>
    </message>
    <message>
        <source>Палитры GBA (*.gbapal)</source>
        <translation>GBA palettes (*.gbapal)</translation>
    </message>
    <message>
        <source>Палитра из ROM</source>
        <translation>Palette from ROM</translation>
    </message>
    <message>
        <source>Запакована LZ77</source>
        <translation>LZ77 packed</translation>
    </message>
    <message>
        <source>Адрес палитры:</source>
        <translation>Palette offset:</translation>
    </message>
    <message>
        <source>Палитра из ROM…</source>
        <translation>Palette from ROM…</translation>
    </message>
    <message>
        <source>Сохранить палитру…</source>
        <translation>Save palette…</translation>
    </message>
    <message>
        <source>Отменить импорт</source>
        <translation>Undo import</translation>
    </message>
    <message>
        <source>Сравнивать цвета как GBA (5 бит)</source>
        <translation>Match colours as the GBA (5 bits)</translation>
    </message>
    <message>
        <source>Безопасно для VRAM</source>
        <translation>VRAM safe</translation>
    </message>
    <message>
        <source>Оптимальное сжатие</source>
        <translation>Optimal compression</translation>
    </message>
    <message>
        <source>Размер запакованных данных: %1</source>
        <translation>Packed data size: %1</translation>
    </message>
    <message>
        <source>Размер сжатого изображения: %1, хотите записать его в файл?</source>
        <translation>Packed picture size: %1. Write it into the file?</translation>
    </message>
    <message>
        <source>Файл кончается до адреса %1 и будет увеличен.</source>
        <translation>The file ends before offset %1 and will grow.</translation>
    </message>
    <message>
        <source>По адресу %1 не начинается сжатый поток: возможно, адрес введён с ошибкой.</source>
        <translation>No packed stream starts at offset %1: the offset may be mistyped.</translation>
    </message>
    <message numerus="yes">
        <source>Новый поток выходит за конец старого на %n байт, эти данные будут перезаписаны.</source>
        <translation>
            <numerusform>The new stream runs %n byte past the end of the old one; that data will be overwritten.</numerusform>
            <numerusform>The new stream runs %n bytes past the end of the old one; that data will be overwritten.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Новый поток выходит за конец старого на %n байта, эти данные будут перезаписаны.</source>
        <translation>
            <numerusform>The new stream runs %n byte past the end of the old one; that data will be overwritten.</numerusform>
            <numerusform>The new stream runs %n bytes past the end of the old one; that data will be overwritten.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Новый поток выходит за конец старого на %n байт (в пределах файла: %1), эти данные будут перезаписаны.</source>
        <translation>
            <numerusform>The new stream runs %n byte past the end of the old one (%1 of them within the file); that data will be overwritten.</numerusform>
            <numerusform>The new stream runs %n bytes past the end of the old one (%1 of them within the file); that data will be overwritten.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Новый поток выходит за конец старого на %n байта (в пределах файла: %1), эти данные будут перезаписаны.</source>
        <translation>
            <numerusform>The new stream runs %n byte past the end of the old one (%1 of them within the file); that data will be overwritten.</numerusform>
            <numerusform>The new stream runs %n bytes past the end of the old one (%1 of them within the file); that data will be overwritten.</numerusform>
        </translation>
    </message>
    <message>
        <source>тайловых картинок BMP и PNG с палитрами</source>
        <translation>of tiled BMP and PNG pictures with palettes</translation>
    </message>
    <message>
        <source>Импорт пишет прямо в открытый файл;</source>
        <translation>The import writes straight into the open file;</translation>
    </message>
    <message>
        <source>вернуть прежнее: «Файл» → «Отменить импорт».</source>
        <translation>to take it back: “File” → “Undo import”.</translation>
    </message>
    <message>
        <source>Все палитры (*.plt; *.pal; *.gpl; *.act; *.gbapal)</source>
        <translation>All palettes (*.plt; *.pal; *.gpl; *.act; *.gbapal)</translation>
    </message>
    <message numerus="yes">
        <source>%n байт</source>
        <translation>
            <numerusform>%n byte</numerusform>
            <numerusform>%n bytes</numerusform>
        </translation>
    </message>
    <message>
        <source> (и ещё: %1)</source>
        <translation> (and %1 more)</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Строка палитры</source>
        <translation>Palette row</translation>
    </message>
    <message>
        <source>Палитра сохранена в %1 (%2, цветов: %3)</source>
        <translation>Palette saved to %1 (%2, %3 colours)</translation>
    </message>
    <message>
        <source>Картинка сохранена в %1. %2</source>
        <translation>Picture saved to %1. %2</translation>
    </message>
    <message>
        <source>Записано %1 в %2 по адресу %3</source>
        <translation>Wrote %1 into %2 at offset %3</translation>
    </message>
    <message>
        <source>Импорт не записан: файл не изменился</source>
        <translation>Import not written: the file is unchanged</translation>
    </message>
    <message>
        <source>Распаковано %1 в %2</source>
        <translation>Unpacked %1 to %2</translation>
    </message>
    <message>
        <source>Запаковано %1 в %2</source>
        <translation>Packed %1 to %2</translation>
    </message>
    <message>
        <source>Тип %1 · заявлено %2 байт · сжато %3 байт</source>
        <translation>Type %1 · declared %2 bytes · packed %3 bytes</translation>
    </message>
    <message>
        <source>Байт типа %1 не начинает ни один поток BIOS (10, 24, 28, 30, 81, 82): здесь, скорее всего, нет потока; картинка нарисована так, как её записал бы экспорт</source>
        <translation>Type byte %1 starts no BIOS stream (10, 24, 28, 30, 81, 82): most likely there is no stream here; the picture is drawn as the export would write it</translation>
    </message>
    <message>
        <source>Импорт отменён: прежние %1 с адреса %2 вернулись на место, размер файла %3</source>
        <translation>Import undone: the former %1 at offset %2 are back, file size %3</translation>
    </message>
    <message>
        <source>Изменённых изображений: %1</source>
        <translation>Pictures changed: %1</translation>
    </message>
    <message>
        <source>Записать их в файл?</source>
        <translation>Write them into the file?</translation>
    </message>
    <message>
        <source>Выгрузить все изображения…</source>
        <translation>Dump all pictures…</translation>
    </message>
    <message>
        <source>Собрать из папки…</source>
        <translation>Build from folder…</translation>
    </message>
    <message>
        <source>Выгрузить все изображения в папку</source>
        <translation>Dump all pictures into folder</translation>
    </message>
    <message>
        <source>Найдено потоков: %1
Выгружено изображений: %2
Записей в манифесте: %3</source>
        <translation>Streams found: %1
Pictures written: %2
Entries in the manifest: %3</translation>
    </message>
    <message>
        <source>Собрать из папки</source>
        <translation>Build from folder</translation>
    </message>
    <message>
        <source>Ни одно изображение не изменилось: файл не изменён.</source>
        <translation>No picture has changed: the file is left as it was.</translation>
    </message>
    <message>
        <source>Сравнение цветов</source>
        <translation>Colour matching</translation>
    </message>
    <message>
        <source>Точно</source>
        <translation>Exact</translation>
    </message>
    <message>
        <source>Как GBA (5 бит)</source>
        <translation>As the GBA (5 bits)</translation>
    </message>
    <message>
        <source>%1 (и ещё %2)</source>
        <translation>%1 (and %2 more)</translation>
    </message>
    <message>
        <source>Формат сжатия</source>
        <translation>Compression format</translation>
    </message>
    <message>
        <source>LZ77</source>
        <translation>LZ77</translation>
    </message>
    <message>
        <source>LZ77 DS (0x11)</source>
        <translation>LZ77 DS (0x11)</translation>
    </message>
    <message>
        <source>Хаффман, 4 бита</source>
        <translation>Huffman, 4 bits</translation>
    </message>
    <message>
        <source>Хаффман, 8 бит</source>
        <translation>Huffman, 8 bits</translation>
    </message>
    <message>
        <source>RLE</source>
        <translation>RLE</translation>
    </message>
    <message>
        <source>Разностный фильтр, 8 бит</source>
        <translation>Difference filter, 8 bits</translation>
    </message>
    <message>
        <source>Разностный фильтр, 16 бит</source>
        <translation>Difference filter, 16 bits</translation>
    </message>
    <message>
        <source>Без сжатия</source>
        <translation>Uncompressed</translation>
    </message>
    <message>
        <source>По байту типа</source>
        <translation>By the type byte</translation>
    </message>
    <message>
        <source>Все форматы</source>
        <translation>All formats</translation>
    </message>
    <message>
        <source>Формат</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Сжатие</source>
        <translation>Compression</translation>
    </message>
    <message>
        <source>Карта тайлов…</source>
        <translation>Tile map…</translation>
    </message>
    <message>
        <source>Форма спрайта</source>
        <translation>Sprite shape</translation>
    </message>
    <message>
        <source>Карта тайлов</source>
        <translation>Tile map</translation>
    </message>
    <message>
        <source>Вращаемый фон</source>
        <translation>Rotating background</translation>
    </message>
    <message>
        <source>без сжатия</source>
        <translation>raw</translation>
    </message>
    <message>
        <source>открытая</source>
        <translation>the open one</translation>
    </message>
    <message>
        <source>из ROM</source>
        <translation>from the ROM</translation>
    </message>
    <message>
        <source>из ROM, LZ77</source>
        <translation>from the ROM, LZ77</translation>
    </message>
    <message>
        <source>Адрес тайлов</source>
        <translation>Tiles offset</translation>
    </message>
    <message>
        <source>Адрес карты</source>
        <translation>Map offset</translation>
    </message>
    <message>
        <source>Палитра</source>
        <translation>Palette</translation>
    </message>
    <message>
        <source>Размер в клетках</source>
        <translation>Size in cells</translation>
    </message>
    <message>
        <source>Номер первого тайла</source>
        <translation>Tile base</translation>
    </message>
    <message>
        <source>Масштаб</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Сетка клеток</source>
        <translation>Cell grid</translation>
    </message>
    <message>
        <source>Экспорт картинки…</source>
        <translation>Export picture…</translation>
    </message>
    <message>
        <source>Импорт картинки…</source>
        <translation>Import picture…</translation>
    </message>
    <message>
        <source> · отражён по горизонтали</source>
        <translation> · flipped horizontally</translation>
    </message>
    <message>
        <source> · отражён по вертикали</source>
        <translation> · flipped vertically</translation>
    </message>
    <message>
        <source>клетка (%1, %2) · тайл %3</source>
        <translation>cell (%1, %2) · tile %3</translation>
    </message>
    <message>
        <source> · банк %1</source>
        <translation> · bank %1</translation>
    </message>
    <message>
        <source>банк %1, цвет %2 (индекс %3): %4</source>
        <translation>bank %1, colour %2 (index %3): %4</translation>
    </message>
    <message>
        <source>Размер сжатых тайлов и карты: %1, хотите записать их в файл?</source>
        <translation>Packed size of the tiles and the map: %1. Write them into the file?</translation>
    </message>
    <message>
        <source>Новые тайлы выходят за конец старых, будут перезаписаны байты после них: %1.</source>
        <translation>The new tiles pass the end of the old ones; bytes after them that will be overwritten: %1.</translation>
    </message>
    <message>
        <source>Переместить поток в свободное место и исправить указатели (%1)?</source>
        <translation>Move the stream to free space and fix the pointers to it (%1)?</translation>
    </message>
    <message numerus="yes">
        <source>Указатели на поток по адресу %1: %n</source>
        <translation>
            <numerusform>Pointers to the stream at %1: %n</numerusform>
            <numerusform>Pointers to the stream at %1: %n</numerusform>
        </translation>
    </message>
    <message>
        <source>Указатели на поток…</source>
        <translation>Pointers to the stream…</translation>
    </message>
    <message>
        <source>указателей на поток: %1</source>
        <translation>pointers to the stream: %1</translation>
    </message>
    <message>
        <source>Ближайший</source>
        <translation>Nearest</translation>
    </message>
</context>
</TS>
