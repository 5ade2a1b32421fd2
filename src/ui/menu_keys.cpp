#include "ui/menu_keys.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace korvane::ui {

namespace {

// The application's style, with Alt navigation on whatever the style says,
// and the item that has the keyboard drawn as a pressed one: some styles
// (Fusion) draw nothing for it, so Alt would seem to do nothing.
class MenuBarStyle : public QProxyStyle {
public:
    explicit MenuBarStyle(const QString& base) : QProxyStyle(base) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item && (item->state & State_Selected) && widget && widget->hasFocus()) {
            QStyleOptionMenuItem shown(*item);
            shown.state |= State_Sunken;
            QProxyStyle::drawControl(element, &shown, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

}  // namespace

void SetUpMenuKeys(QMainWindow& window) {
    QMenuBar* bar = window.menuBar();
    auto* style = new MenuBarStyle(QApplication::style()->name());
    style->setParent(bar);
    bar->setStyle(style);

    auto* f10 = new QAction(&window);
    f10->setShortcut(Qt::Key_F10);
    f10->setShortcutContext(Qt::WindowShortcut);
    window.addAction(f10);
    QObject::connect(f10, &QAction::triggered, bar, [bar] {
        for (QAction* menu : bar->actions()) {
            if (!menu->isEnabled() || !menu->isVisible()) continue;
            bar->setActiveAction(menu);
            // As when the menu is opened from the keyboard: on its first item.
            if (QMenu* popup = menu->menu()) {
                for (QAction* item : popup->actions()) {
                    if (item->isEnabled() && !item->isSeparator()) {
                        popup->setActiveAction(item);
                        break;
                    }
                }
            }
            return;
        }
    });
}

}  // namespace korvane::ui
