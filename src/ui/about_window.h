// The About window FAbout: the program's name, version and a few lines on
// what it does. Not modal; closing it only hides it.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;

namespace korvane::ui {

class TFAbout : public QWidget {
    Q_OBJECT

public:
    TFAbout();

    QLabel* Title;
    QLabel* Version;
    QFrame* Credits;
    QLabel* CreditLines[3];
    QLabel* NoticeLines[2];

private:
    void FormCreate();
};

}  // namespace korvane::ui
