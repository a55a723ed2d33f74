#pragma once

#include <QIcon>
#include <QPushButton>
#include <QString>

#include <functional>

class QColor;
class QKeyEvent;
class QLabel;
class QToolButton;
class QWidget;

class QFrame;
class QLineEdit;

namespace vk {

class ElidedLabel;
class ProgressRing;

// A full-width raised button that shows a small white ring in place of its text while
// busy (and takes no presses then).
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    explicit BusyButton(const QString &objectName, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    bool showsProgress() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_label;
    bool m_busy = false;
    ProgressRing *m_ring = nullptr;
};

// A white button outlined in the accent colour (the second choices of a screen).
QPushButton *outlinedButton(const QString &objectName, QWidget *parent);
// A white row that is tapped as a whole; its labels keep dark text. Outlined rows stand
// alone, the others sit in a card.
QPushButton *tappableRow(const QString &objectName, QWidget *parent, bool outlined);
// Data shown in a line of its own (phone numbers, addresses, links) keeps its own
// direction inside a right-to-left line.
QString isolated(const QString &text);
// A left-to-right datum (phone number, dial code, e-mail address, date and time, a
// fixed English sentence) inside a line of view: marked to keep its own order when
// the interface language runs right to left, as it is otherwise.
QString leftToRightIn(const QWidget *view, const QString &text);
// The close button of a dialog's header: a grey cross from the icon font.
QToolButton *closeButton(const QString &objectName, const QString &accessibleName, QWidget *parent);
// A flat button showing one glyph of the icon font; it takes focus from Tab.
QToolButton *glyphButton(const QString &objectName, char16_t glyph, int pixelSize, QWidget *parent);
// The rounded search row of the party lists: magnifier, the field, a clear cross (hidden;
// the caller shows it while there is text) and a filter button. Object names begin with
// `prefix`: <prefix>SearchBox, <prefix>Search, <prefix>SearchClear, <prefix>FilterButton.
struct SearchField {
    QFrame *box = nullptr;
    QLineEdit *edit = nullptr;
    QToolButton *clear = nullptr;
    QToolButton *filter = nullptr;
};
SearchField makeSearchField(const QString &prefix, QWidget *parent);
// A flat button in the accent colour (links of a screen).
QPushButton *linkButton(const QString &objectName, QWidget *parent);
// A label for texts that may come from users or servers: never read as rich text.
QLabel *plainLabel(const QString &objectName, QWidget *parent, int pixelSize = 0, bool bold = false);
// The same for a heading that may be longer than its room: wrapped up to maxLines and
// cut there with "…", never clipped.
ElidedLabel *elidedLabel(const QString &objectName, QWidget *parent, int pixelSize, bool bold, int maxLines = 1);

// A picture and a label side by side in the middle of button, laid out by the button's
// direction, so a right-to-left button keeps them together (the style's own icon and
// text drift apart there). Their object names are the button's with "Badge" and
// "Label" after it; the label is returned for its text.
QLabel *iconBesideLabel(QPushButton *button, const QPixmap &picture, const QFont &font);

// A glyph of the icon font as an icon, for buttons that show a text beside or under it.
QIcon glyphIcon(char16_t glyph, const QColor &color, int pixelSize);

// Enter on a screen: a focused button is pressed, anything else runs the screen's main
// action. True when the key was Enter.
bool handleEnter(QWidget *screen, QKeyEvent *event, const std::function<void()> &mainAction);

} // namespace vk
