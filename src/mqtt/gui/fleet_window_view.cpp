#include "mqtt/gui/fleet_window_view.h"

#include "mqtt/fleet_window.h"
#include "platform/qt/gui/focus_ring.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace dra {

namespace {

const char* const kColumns[] = {"Site",
                                "Online",
                                "DR state",
                                "Countdown (min)",
                                "kW",
                                "Inside (\xc2\xb0"
                                "F)",
                                "Setpoint (\xc2\xb0"
                                "F)",
                                "Last outcome",
                                "Last reply"};

// A cell that sorts by number where it holds one.
QTableWidgetItem* cell(const QString& text, std::optional<double> number = std::nullopt) {
    auto* item = new QTableWidgetItem;
    if (number)
        item->setData(Qt::DisplayRole, *number);
    else
        item->setText(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

FleetWindowView::FleetWindowView(FleetWindow& window)
    : m_window(window),
      m_table(new QTableWidget(this)),
      m_group(new QLineEdit(this)),
      m_minutes(new QSpinBox(this)),
      m_status(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Fleet"));
    setObjectName(QStringLiteral("frm_Fleet"));
    m_table->setColumnCount(static_cast<int>(std::size(kColumns)));
    QStringList headers;
    for (const char* c : kColumns) headers << QString::fromUtf8(c);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(0, Qt::AscendingOrder);
    // Tab goes on to the next control; the arrow keys move between the sites.
    m_table->setTabKeyNavigation(false);

    m_table->setObjectName(QStringLiteral("tbl_Fleet"));
    m_table->setAccessibleName(QStringLiteral("Sites of the fleet"));
    m_minutes->setObjectName(QStringLiteral("spn_Fleet_Minutes"));
    m_minutes->setAccessibleName(QStringLiteral("Length of a DR call in minutes"));
    m_group->setObjectName(QStringLiteral("txt_Fleet_Group"));
    m_group->setAccessibleName(QStringLiteral("Group to call or abort"));
    m_minutes->setRange(1, 1440);
    m_minutes->setValue(60);
    m_minutes->setSuffix(QStringLiteral(" min"));
    m_group->setPlaceholderText(QStringLiteral("group"));
    auto* call = new QPushButton(QStringLiteral("Call DR"), this);
    auto* abort = new QPushButton(QStringLiteral("Abort DR"), this);
    auto* call_group = new QPushButton(QStringLiteral("Call DR for group"), this);
    auto* abort_group = new QPushButton(QStringLiteral("Abort DR for group"), this);
    call->setObjectName(QStringLiteral("cmd_Fleet_Call_DR"));
    abort->setObjectName(QStringLiteral("cmd_Fleet_Abort_DR"));
    call_group->setObjectName(QStringLiteral("cmd_Group_Call_DR"));
    abort_group->setObjectName(QStringLiteral("cmd_Group_Abort_DR"));
    QObject::connect(call, &QPushButton::clicked, this,
                     [this] { m_window.call_dr(selected_sites(), m_minutes->value()); });
    QObject::connect(abort, &QPushButton::clicked, this,
                     [this] { m_window.abort_dr(selected_sites()); });
    QObject::connect(call_group, &QPushButton::clicked, this,
                     [this] { m_window.call_group(m_group->text(), m_minutes->value()); });
    QObject::connect(abort_group, &QPushButton::clicked, this,
                     [this] { m_window.abort_group(m_group->text()); });

    auto* selected_row = new QHBoxLayout;
    selected_row->addWidget(new QLabel(QStringLiteral("Selected sites:"), this));
    selected_row->addWidget(call);
    selected_row->addWidget(abort);
    selected_row->addSpacing(16);
    selected_row->addWidget(new QLabel(QStringLiteral("Length:"), this));
    selected_row->addWidget(m_minutes);
    selected_row->addStretch();
    auto* group_row = new QHBoxLayout;
    group_row->addWidget(new QLabel(QStringLiteral("Group:"), this));
    group_row->addWidget(m_group);
    group_row->addWidget(call_group);
    group_row->addWidget(abort_group);
    group_row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(selected_row);
    layout->addLayout(group_row);
    layout->addWidget(m_status);
    resize(900, 420);
    new FocusRing(this);

    m_window.on_changed = [this] {
        refresh();
        setVisible(m_window.visible());
    };
    refresh();
}

QStringList FleetWindowView::selected_sites() const {
    QStringList out;
    for (const QModelIndex& i : m_table->selectionModel()->selectedRows(0))
        out << m_table->item(i.row(), 0)->text();
    return out;
}

void FleetWindowView::refresh() {
    const QStringList kept = selected_sites();
    const QSet<QString> selected(kept.begin(), kept.end());
    const auto rows = m_window.model().rows();
    m_table->setSortingEnabled(false);
    m_table->clearSelection();
    m_table->setRowCount(static_cast<int>(rows.size()));
    int r = 0;
    for (const FleetSite& s : rows) {
        m_table->setItem(r, 0, cell(s.site));
        m_table->setItem(r, 1,
                         cell(s.online ? QStringLiteral("online") : QStringLiteral("offline")));
        m_table->setItem(r, 2, cell(s.dr_state));
        m_table->setItem(r, 3, s.countdown_min ? cell({}, *s.countdown_min) : cell({}));
        m_table->setItem(r, 4, s.kw ? cell({}, *s.kw) : cell({}));
        m_table->setItem(r, 5, s.inside_temp_f ? cell({}, *s.inside_temp_f) : cell({}));
        m_table->setItem(r, 6, s.cool_setpoint_f ? cell({}, *s.cool_setpoint_f) : cell({}));
        m_table->setItem(r, 7, cell(s.last_outcome));
        m_table->setItem(r, 8, cell(s.last_reply));
        ++r;
    }
    m_table->setSortingEnabled(true);
    for (int i = 0; i < m_table->rowCount(); ++i)
        if (selected.contains(m_table->item(i, 0)->text()))
            m_table->selectionModel()->select(
                m_table->model()->index(i, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_status->setText(m_window.status());
}

void FleetWindowView::closeEvent(QCloseEvent* e) {
    e->ignore();
    m_window.close();
}

}  // namespace dra
