#include "platform/qt/gui/form_view.h"

#include "platform/form.h"
#include "platform/qt/gui/spin_arrows.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <vector>

namespace dra {

namespace {

constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// A separator line: its whole rectangle filled in the text colour. A frame's drawn line of one
// logical pixel falls between device pixels at a fractional scale (1.25, 1.5) and is lost;
// a filled rectangle covers at least one device pixel at any scale.
class SeparatorLine : public QFrame {
public:
    explicit SeparatorLine(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::WindowText));
    }
};

QString object_name(const Control& c) {
    return c.index() >= 0 ? c.name() + QLatin1Char('_') + QString::number(c.index()) : c.name();
}

void show_rows(QTableWidget& table, const Table& model) {
    table.setRowCount(model.count());
    for (int r = 0; r < model.count(); ++r) {
        const Table::Row& row = model.rows()[static_cast<size_t>(r)];
        for (int col = 0; col < table.columnCount(); ++col) {
            const QString text =
                col < static_cast<int>(row.size()) ? row[static_cast<size_t>(col)] : QString();
            QTableWidgetItem* item = table.item(r, col);
            if (!item) {
                item = new QTableWidgetItem;
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                table.setItem(r, col, item);
            }
            item->setText(text);
        }
    }
}

}  // namespace

int FormView::to_pixels(int twips) {
    // Round halves away from zero, so a 15-twip line is one pixel and not lost.
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

FormView::FormView(Form& form, QWidget* parent)
    : QWidget(parent, kWindowFlags),
      m_form(form),
      m_scroll(new QScrollArea(this)),
      m_canvas(new QWidget),
      m_title(new QLabel(m_canvas)),
      m_client(new QWidget(m_canvas)) {
    setObjectName(form.name());
    // The skin paints the window's own background through the style sheet.
    setAttribute(Qt::WA_StyledBackground);
    m_title->setObjectName(QStringLiteral("Title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->hide();
    m_client->setObjectName(QStringLiteral("client"));
    // The scroll area shows the window's own background and no frame: with the design fitting
    // the screen, the window looks as if the canvas were placed in it directly.
    m_scroll->setObjectName(QStringLiteral("canvas_scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // No stop of its own for the Tab key: it scrolls to the control that takes the focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_canvas->setObjectName(QStringLiteral("canvas"));
    m_canvas->setAutoFillBackground(false);
    m_scroll->setWidget(m_canvas);
    m_scroll->setWidgetResizable(false);

    std::vector<QWidget*> lines;
    for (Control* c : form.controls()) {
        QWidget* w = make_widget(*c);
        if (!w) continue;
        w->setObjectName(object_name(*c));
        const Control::Geometry& g = c->geometry();
        w->setGeometry(to_pixels(g.left), to_pixels(g.top), to_pixels(g.width),
                       std::max(1, to_pixels(g.height)));
        if (!c->accessible_name().isEmpty()) w->setAccessibleName(c->accessible_name());
        m_widgets.emplace(c, w);
        bind_input(*c, w);
        // A line lies in the gap between two labels; at a fractional scale the rounding of
        // their edges may reach it, and a coloured label must not paint over it.
        if (c->kind() == ControlKind::Line) lines.push_back(w);
        // A view made after its window has run (a deferred one) shows the lines already there.
        if (auto* list = qobject_cast<QListWidget*>(w))
            for (const QString& line : static_cast<const ListBox*>(c)->items()) list->addItem(line);
        if (auto* table = qobject_cast<QTableWidget*>(w))
            show_rows(*table, *static_cast<const Table*>(c));
    }

    for (QWidget* line : lines) line->raise();
    keep_off_frame_borders();

    form.report_all(*this);
    form.add_listener(this);

    // The close command is not a reported property; removing it announces itself here.
    m_chained_menu_changed = form.on_menu_changed;
    form.on_menu_changed = [this] {
        if (m_chained_menu_changed) m_chained_menu_changed();
        apply_close_command();
    };
    // The model keeps the control that last took the focus; a user's move is one too.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (const auto& [control, w] : m_widgets) {
            if (w != now) continue;
            m_form.set_focus(*const_cast<Control*>(control));
            m_applied_focus = control;
            return;
        }
    });
    // Alt+Space opens the system menu on the desktops that have one; here it offers the commands
    // the program added to it.
    auto* menu_key = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(menu_key, &QShortcut::activated, this,
            [this] { show_system_menu_commands(mapToGlobal(QPoint(8, 8))); });
    refresh();
}

void FormView::keep_off_frame_borders() {
    // A control placed up to its frame's edge (Get Model ends on the Access Selection frame's
    // bottom line) would paint its background over the frame's border: it stops short of it.
    std::vector<QRect> frames;
    for (const auto& [c, w] : m_widgets)
        if (c->kind() == ControlKind::Frame) frames.push_back(w->geometry());
    for (const auto& [c, w] : m_widgets) {
        if (c->kind() == ControlKind::Frame) continue;
        QRect g = w->geometry();
        for (const QRect& f : frames) {
            if (!f.contains(g.topLeft()) || g.topLeft() == f.topLeft()) continue;
            if (g.bottom() >= f.bottom()) g.setBottom(f.bottom() - 1);
            if (g.right() >= f.right()) g.setRight(f.right() - 1);
        }
        if (g != w->geometry() && g.height() > 0 && g.width() > 0) w->setGeometry(g);
    }
}

void FormView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->pos().y() >= to_pixels(kTitleTwips) || m_form.system_menu_commands().empty())
        return QWidget::contextMenuEvent(event);
    show_system_menu_commands(event->globalPos());
    event->accept();
}

void FormView::show_system_menu_commands(const QPoint& global_pos) {
    if (m_form.system_menu_commands().empty()) return;
    QMenu menu(this);
    for (const Form::MenuCommand& c : m_form.system_menu_commands()) {
        const QString text = c.text;
        menu.addAction(text, this, [this, text] { m_form.trigger_system_menu_command(text); });
    }
    menu.exec(global_pos);
}

FormView::~FormView() {
    m_form.remove_listener(this);
    m_form.on_menu_changed = m_chained_menu_changed;
}

QWidget* FormView::widget_for(const Control& c) const {
    const auto it = m_widgets.find(&c);
    return it == m_widgets.end() ? nullptr : it->second;
}

QWidget* FormView::make_widget(Control& c) {
    switch (c.kind()) {
        case ControlKind::Window:
        case ControlKind::Timer:
            return nullptr;
        case ControlKind::Frame:
            return new QGroupBox(m_client);
        case ControlKind::Label: {
            auto* label = new QLabel(m_client);
            // Device replies end up in labels: never let them be read as markup.
            label->setTextFormat(Qt::PlainText);
            return label;
        }
        case ControlKind::Line:
            return new SeparatorLine(m_client);
        case ControlKind::TextBox: {
            auto& box = static_cast<TextBox&>(c);
            auto* edit = new QLineEdit(m_client);
            edit->setReadOnly(box.style().read_only);
            if (box.style().max_length > 0) edit->setMaxLength(box.style().max_length);
            if (box.is_password()) edit->setEchoMode(QLineEdit::Password);
            edit->setTextMargins(1, 0, 1, 0);
            return edit;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(m_client);
        case ControlKind::OptionButton: {
            auto* radio = new QRadioButton(m_client);
            // The option group keeps the buttons exclusive; Qt would join every sibling.
            radio->setAutoExclusive(false);
            return radio;
        }
        case ControlKind::Button:
            return new QPushButton(m_client);
        case ControlKind::ListBox:
            return new QListWidget(m_client);
        case ControlKind::Shape: {
            auto* shape = new QFrame(m_client);
            shape->setFrameShape(QFrame::Box);
            return shape;
        }
        case ControlKind::SpinControl:
            return new SpinArrows(m_client);
        case ControlKind::Table: {
            const auto& model = static_cast<const Table&>(c);
            auto* table = new QTableWidget(0, static_cast<int>(model.columns().size()), m_client);
            QStringList headings;
            for (const QString& h : model.columns()) headings << h;
            table->setHorizontalHeaderLabels(headings);
            table->verticalHeader()->hide();
            // Columns as wide as their text, the last one taking what is left.
            table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
            table->horizontalHeader()->setStretchLastSection(true);
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
            table->setSelectionBehavior(QAbstractItemView::SelectRows);
            table->setSelectionMode(QAbstractItemView::SingleSelection);
            table->setWordWrap(false);
            // Tab goes on to the next control; the arrow keys move between the rows.
            table->setTabKeyNavigation(false);
            return table;
        }
    }
    return nullptr;
}

void FormView::bind_input(Control& c, QWidget* w) {
    Control* control = &c;
    auto after_input = [this, control] {
        resync(*control);
        refresh();
    };
    switch (c.kind()) {
        case ControlKind::Button:
            connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this,
                    [control, after_input] {
                        static_cast<Button*>(control)->click();
                        after_input();
                    });
            break;
        case ControlKind::CheckBox:
            connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, this,
                    [control, after_input](bool checked) {
                        static_cast<CheckBox*>(control)->user_set(checked);
                        after_input();
                    });
            break;
        case ControlKind::OptionButton:
            connect(static_cast<QRadioButton*>(w), &QRadioButton::clicked, this,
                    [control, after_input] {
                        static_cast<OptionButton*>(control)->user_select();
                        after_input();
                    });
            break;
        case ControlKind::TextBox:
            connect(static_cast<QLineEdit*>(w), &QLineEdit::textEdited, this,
                    [this, control, after_input](const QString& text) {
                        m_typing = true;
                        static_cast<TextBox*>(control)->type_text(text);
                        after_input();
                        m_typing = false;
                    });
            break;
        case ControlKind::SpinControl: {
            auto* arrows = static_cast<SpinArrows*>(w);
            connect(arrows, &SpinArrows::up_clicked, this, [control, after_input] {
                static_cast<SpinControl*>(control)->user_up();
                after_input();
            });
            connect(arrows, &SpinArrows::down_clicked, this, [control, after_input] {
                static_cast<SpinControl*>(control)->user_down();
                after_input();
            });
            break;
        }
        default:
            break;
    }
}

void FormView::property_changed(const Control& c, Prop p, const QVariant& v) {
    if (&c == &m_form) {
        apply_window(p, v);
    } else if (QWidget* w = widget_for(c)) {
        apply_control(c, w, p, v);
    }
    schedule_refresh();
}

void FormView::list_item_added(const Control& c, const QString& line) {
    if (auto* list = qobject_cast<QListWidget*>(widget_for(c))) list->addItem(line);
}

void FormView::list_cleared(const Control& c) {
    if (auto* list = qobject_cast<QListWidget*>(widget_for(c))) list->clear();
}

void FormView::table_changed(const Control& c) {
    if (auto* table = qobject_cast<QTableWidget*>(widget_for(c)))
        show_rows(*table, static_cast<const Table&>(c));
}

void FormView::apply_window(Prop p, const QVariant& v) {
    switch (p) {
        case Prop::Text:
            setWindowTitle(v.toString());
            break;
        case Prop::Width:
        case Prop::Height:
            apply_size();
            break;
        case Prop::Visible:
            apply_visible();
            break;
        case Prop::Enabled:
            setEnabled(v.toBool());
            break;
        default:
            break;
    }
}

void FormView::apply_control(const Control& c, QWidget* w, Prop p, const QVariant& v) {
    switch (p) {
        case Prop::Enabled:
            w->setEnabled(v.toBool());
            return;
        case Prop::Visible:
            w->setVisible(v.toBool());
            return;
        case Prop::Tip:
            w->setToolTip(v.toString());
            return;
        case Prop::Color:
            // Styling is costly: a hidden window is styled once, when it is shown.
            m_pending_colors[w] = v.toUInt();
            if (isVisible()) apply_colors();
            return;
        default:
            break;
    }
    switch (c.kind()) {
        case ControlKind::Frame:
            if (p == Prop::Text) static_cast<QGroupBox*>(w)->setTitle(v.toString());
            break;
        case ControlKind::Label:
            if (p == Prop::Text) static_cast<QLabel*>(w)->setText(v.toString());
            break;
        case ControlKind::TextBox:
            if (p == Prop::Text) {
                auto* edit = static_cast<QLineEdit*>(w);
                const QString text = v.toString();
                // Equal text is the user's own typing coming back: keep the cursor where it is.
                if (edit->text() == text) break;
                // The limit is on typing: a longer text from the program shows whole.
                const int limit = static_cast<const TextBox&>(c).style().max_length;
                if (limit > 0) edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
                edit->setText(text);
                // A text from the program that is wider than its box (an address, a message)
                // shows its beginning, not its end; a text that fits, what typing became, and
                // a box too narrow to read in (the focus sink) keep the cursor at the end.
                const QFontMetrics metrics = edit->fontMetrics();
                const int room = edit->contentsRect().width() - 8;
                if (!m_typing && room >= 4 * metrics.averageCharWidth() &&
                    metrics.horizontalAdvance(edit->displayText()) > room)
                    edit->setCursorPosition(0);
            }
            break;
        case ControlKind::CheckBox: {
            auto* box = static_cast<QCheckBox*>(w);
            if (p == Prop::Text) box->setText(v.toString());
            if (p == Prop::Value) box->setChecked(v.toInt() == 1);
            break;
        }
        case ControlKind::OptionButton: {
            auto* radio = static_cast<QRadioButton*>(w);
            if (p == Prop::Text) radio->setText(v.toString());
            if (p == Prop::Value) radio->setChecked(v.toBool());
            break;
        }
        case ControlKind::Button:
            if (p == Prop::Text) static_cast<QPushButton*>(w)->setText(v.toString());
            break;
        default:
            break;
    }
}

void FormView::resync(const Control& c) {
    QWidget* w = widget_for(c);
    if (!w) return;
    for (Prop p : {Prop::Text, Prop::Value})
        if (c.supports(p)) apply_control(c, w, p, c.get(p));
}

void FormView::apply_size() {
    // The title allowance holds the skin's title when there is one; without it the desktop's
    // own title bar stands in, and the window is only the client area and its border.
    const int title = m_form.skin_title.isEmpty() ? 0 : to_pixels(kTitleTwips);
    const int border = to_pixels(kBorderTwips);
    const int width = to_pixels(m_form.width());
    const int client_height = std::max(0, to_pixels(m_form.height() - kTitleTwips));
    m_canvas->setFixedSize(width, title + client_height);
    m_title->setGeometry(0, 0, width, title);
    m_client->setGeometry(border, title, std::max(0, width - 2 * border), client_height);
    fit_to_screen();
    if (isVisible()) apply_colors();
}

void FormView::fit_to_screen() {
    const QSize design = m_canvas->size();
    QSize fit = design;
    QSize most = design;
    if (const QScreen* s = screen()) {
        // Room for the desktop's frame and title bar around the window.
        const QSize free = s->availableGeometry().size() - QSize(16, 40);
        fit = design.boundedTo(free.expandedTo(QSize(160, 120)));
        // A scroll bar in one direction takes room from the other: the window grows by it
        // where the screen allows, so a window too tall only is not cut at the side too.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        if (fit.height() < design.height()) most.rwidth() += bar;
        if (fit.width() < design.width()) most.rheight() += bar;
        fit = most.boundedTo(free.expandedTo(QSize(160, 120)));
    }
    setMinimumSize(fit);
    setMaximumSize(most);
    resize(fit);
    m_scroll->setGeometry(rect());
    const bool scrolls = fit != design;
    m_scroll->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded
                                                   : Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // A shown window that grows (the details view) grows downwards from where it is: it is
    // moved back inside the free area, as at its showing.
    if (isVisible()) QTimer::singleShot(0, this, [this] { keep_on_screen(); });
}

void FormView::keep_on_screen() {
    const QScreen* s = screen();
    if (!s || !isVisible()) return;
    const QRect free = s->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint to = frame.topLeft();
    if (frame.right() > free.right()) to.rx() = free.right() - frame.width() + 1;
    if (frame.bottom() > free.bottom()) to.ry() = free.bottom() - frame.height() + 1;
    to.rx() = std::max(to.x(), free.left());
    to.ry() = std::max(to.y(), free.top());
    if (to != frame.topLeft()) move(to);
}

void FormView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
}

void FormView::apply_visible() {
    // Only a change of the model's visibility moves the window: the tray hides and brings back
    // the shown window by itself, and a later refresh must not undo that.
    const bool show_it = m_form.visible() && (!may_show || may_show());
    if (show_it == isVisible()) return;
    if (show_it) {
        refresh();
        show();
        raise();
    } else {
        hide();
    }
}

void FormView::refresh() {
    m_refresh_posted = false;
    apply_skin();
    apply_close_command();
    apply_focus();
}

void FormView::schedule_refresh() {
    // Skin, close command and focus change without a report; look again once the handler
    // that changed something has returned to the event loop.
    if (m_refresh_posted) return;
    m_refresh_posted = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refresh_posted) refresh();
    });
}

void FormView::apply_skin() {
    if (m_title->text() != m_form.skin_title ||
        m_title->isHidden() != m_form.skin_title.isEmpty()) {
        m_title->setText(m_form.skin_title);
        m_title->setVisible(!m_form.skin_title.isEmpty());
        apply_size();
    }
    if (m_form.skin_style == m_applied_style && m_form.skin_style_sheet == m_applied_sheet) return;
    m_applied_style = m_form.skin_style;
    m_applied_sheet = m_form.skin_style_sheet;
    const bool same_sheet = styleSheet() == m_applied_sheet;
    setProperty("skinStyle", m_applied_style);
    // A new sheet polishes every child anew; with the same sheet, clear it first so the
    // changed property selector takes.
    if (same_sheet) setStyleSheet(QString());
    setStyleSheet(m_applied_sheet);
}

void FormView::apply_colors() {
    // A control below the client area (the details of a compact window) cannot be seen: it is
    // styled when the window grows to show it.
    const int shown_height = m_client->height();
    for (auto it = m_pending_colors.begin(); it != m_pending_colors.end();) {
        QWidget* w = it->first;
        if (w->y() >= shown_height) {
            ++it;
            continue;
        }
        // A sheet of its own: the skin's sheet on the window would override a palette.
        w->setStyleSheet(QStringLiteral("background-color: %1;").arg(color_to_hex(it->second)));
        it = m_pending_colors.erase(it);
    }
}

void FormView::apply_close_command() {
    const bool want = m_form.has_close_command();
    if (want == m_close_button) return;
    m_close_button = want;
    // Changing the flags hides a shown window; show it again as it was.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowCloseButtonHint, want);
    if (shown) show();
}

void FormView::apply_focus() {
    const Control* focus = m_form.focus();
    if (focus == m_applied_focus) return;
    m_applied_focus = focus;
    if (!focus) return;
    if (QWidget* w = widget_for(*focus)) w->setFocus(Qt::OtherFocusReason);
}

void FormView::close_for_exit() {
    m_exiting = true;
    close();
}

void FormView::showEvent(QShowEvent* event) {
    // However the window comes up (the model, or the tray bringing it back), it shows its colours.
    apply_colors();
    fit_to_screen();
    QWidget::showEvent(event);
    // Once the desktop has placed it and added its frame, the window is moved inside the
    // screen's free area where it reaches past it.
    QTimer::singleShot(0, this, [this] { keep_on_screen(); });
}

void FormView::closeEvent(QCloseEvent* event) {
    if (m_exiting) {
        event->accept();
        return;
    }
    // The model decides: without the close command the desktop's close does nothing.
    event->ignore();
    if (m_form.has_close_command() && on_close_request) on_close_request();
}

}  // namespace dra
