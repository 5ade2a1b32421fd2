/*
 * Paints the gauge and repaints it inside the setter when the model reports a change. The
 * percentage is drawn twice at the same place, clipped to the filled part and then to the rest, so
 * a digit across the edge changes colour there.
 */
#include "ui/gauge_widget.h"

#include <QPainter>

namespace korvane::ui {

// paintEvent must cover every pixel, because Qt no longer erases the background first.
Gauge::Gauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void Gauge::SetMaximum(std::int32_t maximum) {
    if (model_.SetMaximum(maximum)) repaint();
}

void Gauge::SetProgress(std::int32_t progress) {
    if (model_.SetProgress(progress)) repaint();
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect outer = rect();
    painter.setPen(Qt::black);
    painter.drawRect(outer.adjusted(0, 0, -1, -1));

    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const int percent = model_.Percent();
    // Rounds down: 33 percent of 150 pixels fills 49.
    const int filled = inner.width() * percent / 100;
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    const QRect rest(inner.left() + filled, inner.top(), inner.width() - filled, inner.height());
    painter.fillRect(bar, Qt::black);
    painter.fillRect(rest, Qt::white);

    const QString text = QString::number(percent) + u'%';
    painter.setClipRect(bar);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(rest);
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace korvane::ui
