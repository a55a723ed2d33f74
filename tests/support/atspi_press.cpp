// An assistive-technology client for host tests: finds an accessible object of a running
// program by its name on the session's accessibility bus and lists its actions or runs
// one, as a screen reader would.
//
//   vk_atspi_press <app-name> <accessible-name> actions   prints "role: action,action"
//   vk_atspi_press <app-name> <accessible-name> extents   prints "x y width height" on screen
//   vk_atspi_press <app-name> <accessible-name> <action>  runs that action
//
// The accessible name may be given as "role::name", and ends in "*" to match names
// that begin with the rest ("Party 1, *"). An app-name of * searches every
// program on the bus. Exits 0 on success, 2 when no such object (or action) is found, 1 on a bus failure.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <cstdio>
#include <optional>

namespace {

// An accessible object needs both parts as its address: the bus name of the program that owns it
// and the object's path there. A path alone may exist in several programs.
struct Ref {
    QString service;
    QString path;
};

// Blocks for up to three seconds. A failure or timeout comes back as an error message, not as an
// exception, so callers look at the reply's type before they rely on its arguments.
QDBusMessage call(QDBusConnection &bus, const Ref &ref, const QString &iface, const QString &method,
                  const QVariantList &args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(ref.service, ref.path, iface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, 3000);
}

// Gives an empty list when the call fails, so a search passes over an object that does not answer,
// for example one that has just vanished.
QList<Ref> children(QDBusConnection &bus, const Ref &ref)
{
    QList<Ref> out;
    const QDBusMessage reply = call(bus, ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    // The reply is an array of (bus name, object path) pairs. It has to be unpacked in exactly
    // that nesting and order, since QDBusArgument reads it as a stream.
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        Ref child;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> child.service >> path;
        arg.endStructure();
        child.path = path.path();
        out.append(child);
    }
    arg.endArray();
    return out;
}

QString name(QDBusConnection &bus, const Ref &ref)
{
    const QDBusMessage reply = call(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its result in a variant, which has to be opened before the string can
    // be read.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

QString roleName(QDBusConnection &bus, const Ref &ref)
{
    const QDBusMessage reply = call(bus, ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
    return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
}

// The order of the returned names matters: main passes a name's position in this list to DoAction.
QStringList actions(QDBusConnection &bus, const Ref &ref)
{
    QStringList out;
    const QDBusMessage reply = call(bus, ref, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString action, description, keys;
        arg.beginStructure();
        // The description and key binding are not used, but they must be read to get past them to
        // the end of the structure.
        arg >> action >> description >> keys;
        arg.endStructure();
        out.append(action);
    }
    arg.endArray();
    return out;
}

// wanted is a name, or "role::name" ("page tab::Parties") where several share the name.
std::optional<Ref> find(QDBusConnection &bus, const Ref &from, const QString &wanted, int depth)
{
    // Bounds the recursion, so that a very deep tree or one that refers back to itself cannot keep
    // the search running down without end.
    if (depth > 40)
        return std::nullopt;
    // For "page tab::Parties" the separator is at 8, so the role is "page tab" and the name starts
    // at 10 with "Parties". Without a separator the role stays empty and any role will do.
    const qsizetype split = wanted.indexOf(QStringLiteral("::"));
    const QString role = split < 0 ? QString() : wanted.left(split);
    QString wantedName = split < 0 ? wanted : wanted.mid(split + 2);
    // A lone "*" is not a prefix but is compared as a literal name. "Party 1, *" becomes the
    // prefix "Party 1, ".
    const bool prefix = wantedName.endsWith(u'*') && wantedName.size() > 1;
    if (prefix)
        wantedName.chop(1);
    // Depth first: a child is tested before its own descendants, and its whole subtree before the
    // next sibling. The starting object itself is never tested, so a program's own entry cannot be
    // the result.
    for (const Ref &child : children(bus, from)) {
        const QString childName = name(bus, child);
        const bool matches = prefix ? childName.startsWith(wantedName) : childName == wantedName;
        // The role costs another blocking call, so it is asked for only when the name fits and a
        // role was given.
        if (matches && (role.isEmpty() || roleName(bus, child) == role))
            return child;
        if (auto found = find(bus, child, wanted, depth + 1))
            return found;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Three arguments plus the program name.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: vk_atspi_press <app-name> <accessible-name> actions|<action>\n");
        return 1;
    }
    // Accessibility traffic has a bus of its own. The session bus is needed just to ask for that
    // bus's address, and the calls after that go over the second connection.
    QDBusConnection session = QDBusConnection::sessionBus();
    const QDBusReply<QString> address = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress")));
    if (!address.isValid()) {
        std::fprintf(stderr, "no accessibility bus: %s\n", qPrintable(address.error().message()));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("vk_atspi"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect to the accessibility bus\n");
        return 1;
    }
    // The registry's root object has the running programs as its children.
    const Ref root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    std::optional<Ref> target;
    // Several programs may carry the same name, so the loop goes on to the next one until the
    // object is found.
    for (const Ref &application : children(bus, root)) {
        if (args.at(1) != QLatin1String("*") && name(bus, application) != args.at(1))
            continue;
        target = find(bus, application, args.at(2), 0);
        if (target)
            break;
    }
    if (!target) {
        std::fprintf(stderr, "no accessible named \"%s\" in %s\n", qPrintable(args.at(2)), qPrintable(args.at(1)));
        return 2;
    }
    if (args.at(3) == QLatin1String("extents")) {
        // Screen coordinates of the object's box: where a pointer would click it.
        const QDBusMessage reply = call(bus, *target, QStringLiteral("org.a11y.atspi.Component"),
                                        QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            std::fprintf(stderr, "no extents: %s\n", qPrintable(reply.errorMessage()));
            return 1;
        }
        const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        // The box arrives as one structure of four integers, not as four separate arguments.
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        std::printf("%d %d %d %d\n", x, y, w, h);
        return 0;
    }
    // "extents" and "actions" are handled before action names are looked up, so these two words
    // cannot be used to run an action of the same name.
    const QStringList names = actions(bus, *target);
    if (args.at(3) == QLatin1String("actions")) {
        std::printf("%s: %s\n", qPrintable(roleName(bus, *target)), qPrintable(names.join(u',')));
        return 0;
    }
    // DoAction takes a position instead of a name. With the actions "Press,SetFocus", for example,
    // asking for SetFocus sends 1.
    const qsizetype index = names.indexOf(args.at(3));
    if (index < 0) {
        // Lists what the object does offer, so a misspelt action can be corrected from the
        // message.
        std::fprintf(stderr, "\"%s\" offers no action %s (only %s)\n", qPrintable(args.at(2)),
                     qPrintable(args.at(3)), qPrintable(names.join(u',')));
        return 2;
    }
    const QDBusMessage done = call(bus, *target, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"),
                                   {QVariant::fromValue(int(index))});
    if (done.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "DoAction failed: %s\n", qPrintable(done.errorMessage()));
        return 1;
    }
    return 0;
}
