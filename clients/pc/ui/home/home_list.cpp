#include "clients/pc/ui/home/home_list.h"

#include "clients/pc/ui/home/home_list_text.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

HomeScreenList::HomeScreenList(const QString& searchPlaceholder, const QString& addButtonText,
                               QWidget* parent)
    : SolidBackgroundWidget(parent), m_addButton(nullptr)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFixedWidth(270);

    QWidget* searchWidget = new QWidget(this);
    searchWidget->setObjectName("sidebarSearchBoxWidget");
    searchWidget->setMinimumSize(270, 56);
    QVBoxLayout* searchLayout = new QVBoxLayout(searchWidget);
    searchLayout->setContentsMargins(8, 11, 8, 11);
    m_searchBox = new SearchBox(true, searchPlaceholder, this);
    m_searchBox->setObjectName("sidebarSearchBox");
    searchLayout->addWidget(m_searchBox);
    layout->addWidget(searchWidget);

    ScrollArea* scrollArea = new ScrollArea(false, this);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No frame: the rows' column is as wide as the list, and a frame's pixel would cut its
    // right edge off where nothing scrolls sideways.
    scrollArea->setFrameShape(QFrame::NoFrame);
    SolidBackgroundWidget* results = new SolidBackgroundWidget(scrollArea);
    results->setFixedWidth(269);
    results->setObjectName("ResultsWidget");
    m_scrollLayout = new QVBoxLayout(results);
    m_scrollLayout->setContentsMargins(0, 0, 0, 0);
    m_scrollLayout->setSpacing(0);
    m_scrollLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_scrollLayout->addStretch(1);
    scrollArea->setWidget(results);
    layout->addWidget(scrollArea);

    if (!addButtonText.isEmpty()) {
        QFrame* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        layout->addWidget(line);
        layout->addSpacing(10);
        QHBoxLayout* row = new QHBoxLayout();
        m_addButton = new HomeScreenListAddButton(addButtonText, this);
        row->addStretch();
        row->addWidget(m_addButton);
        row->addStretch();
        layout->addLayout(row);
        layout->addSpacing(10);
        connect(m_addButton, &QPushButton::clicked, this, &HomeScreenList::newPressed);
    }

    connect(m_searchBox, &SearchBox::textChanged, this, &HomeScreenList::searchStringEntered);
    connect(eventCannon, &UiEventCannon::xmppConnected, this, &HomeScreenList::xmppConnected);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this, &HomeScreenList::xmppDisconnected);
}

void HomeScreenList::setAddButtonVisible(bool visible)
{
    if (m_addButton)
        m_addButton->setVisible(visible);
}

void HomeScreenList::addToScrollLayout(QWidget* widget)
{
    m_scrollLayout->insertWidget(m_scrollLayout->count() - 1, widget);
}

void HomeScreenList::addToScrollLayout(QLayout* layout)
{
    m_scrollLayout->insertLayout(m_scrollLayout->count() - 1, layout);
}

void HomeScreenList::insertButton(HomeScreenListButton* button, HOME_SCREEN_LIST_ORDER order)
{
    // Before the first row that sorts after the new one; rows of other kinds are passed over.
    const int count = m_scrollLayout->count() - 1;
    int lastRow = -1;
    for (int i = 0; i < count; ++i) {
        auto* row = qobject_cast<HomeScreenListButton*>(m_scrollLayout->itemAt(i)->widget());
        if (!row || row == button)
            continue;
        const bool after = order == HOME_SCREEN_LIST_ORDER_ALPHABETICAL
                               ? row->compareAlphabetical(button) > 0
                               : row->compareTimestamp(button) > 0;
        if (after) {
            m_scrollLayout->insertWidget(i, button);
            return;
        }
        lastRow = i;
    }
    // After the last row, or just before the stretch when there is none.
    m_scrollLayout->insertWidget(lastRow >= 0 ? lastRow + 1 : count, button);
}

void HomeScreenList::removeButton(HomeScreenListButton* button)
{
    m_scrollLayout->removeWidget(button);
}

QList<HomeScreenListButton*> HomeScreenList::buttons() const
{
    QList<HomeScreenListButton*> rows;
    for (int i = 0; i < m_scrollLayout->count(); ++i) {
        if (auto* row = qobject_cast<HomeScreenListButton*>(m_scrollLayout->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

void HomeScreenList::filterButtons(const QString& searchString)
{
    // The column is hidden while its rows change, so that it is laid out once for all of them.
    QWidget* results = m_scrollLayout->parentWidget();
    const bool shown = !results->isHidden();
    results->hide();
    for (int i = 0; i < m_scrollLayout->count(); ++i) {
        if (auto* row = qobject_cast<HomeScreenListButton*>(m_scrollLayout->itemAt(i)->widget()))
            row->setVisible(row->matchesSearchString(searchString));
    }
    results->setVisible(shown);
}

void HomeScreenList::xmppConnected()
{
    if (m_addButton)
        m_addButton->setEnabled(true);
}

void HomeScreenList::xmppDisconnected()
{
    if (m_addButton)
        m_addButton->setEnabled(false);
}

HomeScreenNewButton::HomeScreenNewButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setIconSize(QSize(32, 32));
    setFixedHeight(56);
    setIcon(QIcon(":/avatar-icon-new.png"));
    setCheckable(true);
}

void HomeScreenNewButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    drawBareButton(&painter, option);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#B2B2B2"));
    const QRect iconRect(10, 12, 32, 32);
    painter.drawRoundedRect(iconRect, 3, 3);
    painter.drawPixmap(iconRect, icon().pixmap(QSize(32, 32), QIcon::Normal, QIcon::Off));

    const QString html =
        QStringLiteral("<span style=\"font-size: 16px; font-weight: regular; color: #444444; \">") +
        text() + QStringLiteral("</span>");
    const HomeListTextBlock block = renderHomeListText(html, -1, option.palette);
    drawHomeListText(&painter, QPoint(iconSize().width() + 20, (height() - block.height) / 2), html,
                     block, option.palette);
}

HomeScreenListAddButton::HomeScreenListAddButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setCheckable(true);
    setFixedSize(142, 32);
}

} // namespace Ui
} // namespace PcClient
