// Keyboard and placement conventions that every window shares, and the language of Qt's own texts.
#include "gui/window_conventions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QPointer>
#include <QScreen>
#include <QTranslator>
#include <QWindow>

#include <algorithm>

namespace cfx::gui {
namespace {

QMargins marginsBetween(const QRect& frame, const QRect& client)
{
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

bool isPlaced(const QWidget* widget)
{
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

// The window a dialog belongs to, when that one is on screen.
const QWidget* ownerOf(const QWidget* window)
{
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    return owner && owner->isVisible() ? owner : nullptr;
}

QScreen* screenOf(const QWidget* window)
{
    const QWidget* owner = ownerOf(window);
    QScreen* screen = owner ? owner->screen() : window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// One coordinate of a client rectangle brought inside [low, high] (the area's edges), the frame included.
int clamped(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length + 1));
}

void moveInside(QWidget* window, QRect client)
{
    const QRect area = availableClientArea(window);
    client.moveLeft(clamped(client.left(), client.width(), area.left(), area.right()));
    client.moveTop(clamped(client.top(), client.height(), area.top(), area.bottom()));
    // The client rectangle, not the frame's corner: the frame may not be known yet, and a position given as
    // the frame's corner before the first show comes out a title bar higher than on later shows.
    window->setGeometry(client);
}

void placeWindow(QWidget* window)
{
    const bool placedByProgram = window->testAttribute(Qt::WA_Moved);
    const QRect area = availableClientArea(window);
    const QSize fitting = window->size().boundedTo(area.size()).expandedTo(window->minimumSize());
    if (fitting != window->size() && window->minimumSize() != window->maximumSize())
        window->resize(fitting);
    QRect client(window->geometry().topLeft(), window->size());
    if (!placedByProgram) {
        const QWidget* owner = ownerOf(window);
        client.moveCenter(owner ? owner->geometry().center() : area.center());
    }
    moveInside(window, client);
    // Placed on every show, as Qt centres a dialog on every show; only the program's own move is kept.
    window->setAttribute(Qt::WA_Moved, placedByProgram);
}

// Places each window when its native window is shown: after the widget's own show handlers have given it
// its size (and after Qt centred a dialog), before the window system maps it.
class WindowPlacement : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWindowType())
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->windowHandle() == watched) {
                    if (isPlaced(widget))
                        placeWindow(widget);
                    break;
                }
        return false;
    }
};

} // namespace

void chainTabOrder(std::initializer_list<QWidget*> widgets)
{
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void tabStopAtCheckedButton(std::initializer_list<QAbstractButton*> group)
{
    for (QAbstractButton* button : group) {
        const auto follow = [button](bool checked) {
            button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        };
        follow(button->isChecked());
        QObject::connect(button, &QAbstractButton::toggled, button, follow);
    }
}

void setFormBuddies(QFormLayout* form)
{
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
        auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
        if (!label || !fieldItem)
            continue;
        QWidget* field = fieldItem->widget();
        if (!field && fieldItem->layout() && fieldItem->layout()->count() > 0)
            field = fieldItem->layout()->itemAt(0)->widget();
        if (field)
            label->setBuddy(field);
    }
}

OpenedOver::OpenedOver(QDialog* dialog, QWidget* opener) : m_dialog(dialog), m_owner(dialog->parentWidget())
{
    m_dialog->setParent(opener, m_dialog->windowFlags());
}

OpenedOver::~OpenedOver()
{
    m_dialog->setParent(m_owner, m_dialog->windowFlags());
}

void installWindowPlacement()
{
    static QPointer<WindowPlacement> placement;
    if (!placement && qApp) {
        placement = new WindowPlacement(qApp);
        qApp->installEventFilter(placement);
    }
}

QMargins frameMargins(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (window->frameGeometry() != window->geometry())
        return marginsBetween(window->frameGeometry(), window->geometry());
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && isPlaced(other) && other->frameGeometry() != other->geometry())
            return marginsBetween(other->frameGeometry(), other->geometry());
    return {};
}

QRect availableClientArea(const QWidget* window)
{
    return screenOf(window)->availableGeometry().marginsRemoved(frameMargins(window));
}

void keepOnScreen(QWidget* window)
{
    if (!window->isVisible())
        return;
    const bool placedByProgram = window->testAttribute(Qt::WA_Moved);
    moveInside(window, window->geometry());
    window->setAttribute(Qt::WA_Moved, placedByProgram); // still centred at its next show
}

QString qtLocaleOfLanguage(const std::string& language)
{
    // Language files are named in their own language; the English names are taken too.
    static const std::pair<const char*, const char*> kNames[] = {
        {"Italiano", "it"},      {"Italian", "it"},    {"Deutsch", "de"},      {"German", "de"},
        {"Français", "fr"},      {"Francais", "fr"},   {"French", "fr"},       {"Español", "es"},
        {"Espanol", "es"},       {"Spanish", "es"},    {"Português", "pt_BR"}, {"Portugues", "pt_BR"},
        {"Portuguese", "pt_BR"}, {"Nederlands", "nl"}, {"Dutch", "nl"},        {"Polski", "pl"},
        {"Polish", "pl"},        {"Čeština", "cs"},    {"Cestina", "cs"},      {"Czech", "cs"},
        {"Dansk", "da"},         {"Danish", "da"},     {"Suomi", "fi"},        {"Finnish", "fi"},
        {"Magyar", "hu"},        {"Hungarian", "hu"},  {"Slovenčina", "sk"},   {"Slovak", "sk"},
        {"Hrvatski", "hr"},      {"Croatian", "hr"},   {"Türkçe", "tr"},       {"Turkce", "tr"},
        {"Turkish", "tr"},       {"Català", "ca"},     {"Catala", "ca"},       {"Catalan", "ca"},
        {"Русский", "ru"},       {"Russian", "ru"},    {"Українська", "uk"},   {"Ukrainian", "uk"},
        {"Български", "bg"},     {"Bulgarian", "bg"},
    };
    const QString name = QString::fromStdString(language).trimmed();
    for (const auto& [languageName, locale] : kNames)
        if (name.compare(QString::fromUtf8(languageName), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(locale);
    return {};
}

bool useQtTranslation(const std::string& language)
{
    static QPointer<QTranslator> installed; // owned by the application
    const QString locale = qtLocaleOfLanguage(language);
    if (installed && installed->objectName() == locale)
        return true;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (locale.isEmpty() || !qApp)
        return false;
    auto* translator = new QTranslator(qApp);
    translator->setObjectName(locale);
    if (!translator->load(QStringLiteral("qtbase_") + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace cfx::gui
