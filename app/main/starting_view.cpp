/*
 * Builds a static screen of two centred labels, the product name above a status line, and does all
 * its work in the constructor; the layout and labels are children of the view and go with it.
 */
#include "app/main/starting_view.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vk {

StartingView::StartingView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startingView"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    auto *name = new QLabel(QStringLiteral("Varno Kelto"), this);
    name->setObjectName(QStringLiteral("productName"));
    auto *status = new QLabel(QStringLiteral("starting…"), this);
    status->setObjectName(QStringLiteral("startingStatus"));
    for (QLabel *label : {name, status}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    // QLabel::font() gives a read-only reference, so a copy is changed and set back: a 10 pt
    // default becomes 20 pt bold.
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    name->setFont(big);
    layout->addStretch();
}

} // namespace vk
