/*
 * Lays out a small fixed-size panel that stays on top: a wrapped message, a pair of side labels
 * and a progress bar. It only builds the widgets; whoever shows the panel sets the texts and the
 * progress through the public members.
 */
#include "frmUpdatingForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

TUpdatingForm::TUpdatingForm(QWidget *Owner)
    : QWidget(Owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("UpdatingForm"));
    setFixedSize(256, 152);
    setAutoFillBackground(true);
    auto *layout = new QGridLayout(this);
    lblUpper = new QLabel(this);
    lblUpper->setObjectName(QStringLiteral("lblUpper"));
    lblUpper->setAlignment(Qt::AlignCenter);
    lblUpper->setWordWrap(true);
    lblLeftSide = new QLabel(this);
    lblLeftSide->setObjectName(QStringLiteral("lblLeftSide"));
    lblRightSide = new QLabel(this);
    lblRightSide->setObjectName(QStringLiteral("lblRightSide"));
    lblRightSide->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    // The message and the bar span both columns, while the side labels share the middle row.
    layout->addWidget(lblUpper, 0, 0, 1, 2);
    layout->addWidget(lblLeftSide, 1, 0);
    layout->addWidget(lblRightSide, 1, 1);
    layout->addWidget(ProgressBar1, 2, 0, 1, 2);
}
