/*
 * Turns an Art-Net health verdict, or a fix the bridge can apply, into the text shown to the user.
 * Each text method visits the variant with one handler per case and builds its string from the
 * fields that case carries, so nothing is looked up or changed here. The helpers before them keep
 * node names and universe lists worded alike across the texts.
 */
#include "dmx/ArtNetHealth.h"

#include "core/NumberText.h"

#include <QStringList>

namespace harlune {

namespace {

// Inherits the call operator of every lambda given to it, so `std::visit` picks the handler by the
// type of the active alternative. The handlers below each name one type, so a case added to the
// variant without a handler fails to compile.
template <class... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

QString nodeName(const ArtNetNode& node) {
    return node.shortName.isEmpty() ? node.ip : node.shortName;
}

QString joined(const std::vector<std::int64_t>& universes) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(universes.size()));
    for (const std::int64_t universe : universes) {
        parts.append(NumberText::formatInt(universe));
    }
    return parts.join(QStringLiteral(", "));
}

// Gives an empty list a word: {1, 2, 5} reads "1, 2, 5" and {} reads "none", so the sentence
// around it has no gap.
QString universeList(const std::vector<std::int64_t>& universes) {
    return universes.empty() ? QStringLiteral("none") : joined(universes);
}

} // namespace

QString ArtNetHealth::headline() const {
    return std::visit(
        Overloaded{
            [](const NoDmxGenerated&) { return QStringLiteral("No DMX to send"); },
            [](const TransportStalled&) { return QStringLiteral("Not transmitting"); },
            [](const DiscoveryUnavailable&) { return QStringLiteral("Cannot verify output"); },
            [](const Searching& c) { return QStringLiteral("No reply from ") + c.host; },
            [](const HostSilent& c) { return c.host + QStringLiteral(" not responding"); },
            [](const UniverseMismatch&) { return QStringLiteral("Universe mismatch"); },
            [](const NodeNotOutputting& c) {
                return nodeName(c.node) + QStringLiteral(" ports idle");
            },
            [](const Streaming& c) {
                // The plural s is left out for exactly one universe: a count of 1 gives "1
                // universe", while 0 and 3 give "0 universes" and "3 universes".
                const auto count = static_cast<std::int64_t>(c.universes.size());
                return nodeName(c.node) + QStringLiteral(" · ") + NumberText::formatInt(count) +
                       QStringLiteral(" universe") + (count == 1 ? QString() : QStringLiteral("s"));
            },
            [](const Disabled&) { return QStringLiteral("Disabled"); },
            [](const NoUniversesMapped&) { return QStringLiteral("No universes mapped"); },
            [](const DiscoveryBlocked&) { return QStringLiteral("Local Network access needed"); },
        },
        value);
}

QString ArtNetHealth::detail() const {
    return std::visit(
        Overloaded{
            [](const NoDmxGenerated& c) {
                return QStringLiteral("Art-Net ") + universeList(c.universes) +
                       QStringLiteral(" is mapped and the node is addressed correctly, but the "
                                      "engine has produced no DMX for those universes, so no "
                                      "packet has been sent. Check that a show is loaded and the "
                                      "lighting mode is not blacked out.");
            },
            [](const TransportStalled& c) {
                // The detail is optional and goes in brackets: state "waiting" with detail "no
                // route" reads "The UDP connection is waiting (no route), so packets …".
                QString text = QStringLiteral("The UDP connection is ") + c.state;
                if (c.detail) {
                    text += QStringLiteral(" (") + *c.detail + QStringLiteral(")");
                }
                return text + QStringLiteral(", so packets are being discarded before they "
                                             "reach the network. Rebuilding it.");
            },
            [](const DiscoveryUnavailable& c) {
                return c.reason + QStringLiteral(" Art-Net is still being sent, but the bridge "
                                                 "cannot confirm any node is receiving it.");
            },
            [](const Searching& c) {
                return QStringLiteral("Sending to ") + c.host +
                       QStringLiteral(", but no Art-Net node has answered an ArtPoll. Either "
                                      "nothing is listening at that address or the node is on a "
                                      "different subnet.");
            },
            [](const HostSilent& c) {
                // Lists each answering node as "name at address", so the user can spot the right
                // host. The sentence needs at least one entry in `discovered` to make sense.
                QStringList found;
                for (const ArtNetNode& node : c.discovered) {
                    found.append(nodeName(node) + QStringLiteral(" at ") + node.ip);
                }
                return QStringLiteral("Nothing answered at ") + c.host +
                       QStringLiteral(". Found instead: ") + found.join(QStringLiteral(", ")) +
                       QStringLiteral(".");
            },
            [](const UniverseMismatch& c) {
                // Puts the node's own output list next to the list being sent, so the two can be
                // compared. Either prints as "none" when empty.
                return nodeName(c.node) + QStringLiteral(" at ") + c.node.ip +
                       QStringLiteral(" drives Art-Net ") + universeList(c.node.outputUniverses) +
                       QStringLiteral(", but the bridge is sending ") + universeList(c.sending) +
                       QStringLiteral(". The node ignores universes it is not patched to, so its "
                                      "DMX ports stay dark.");
            },
            [](const NodeNotOutputting& c) {
                return nodeName(c.node) + QStringLiteral(" at ") + c.node.ip +
                       QStringLiteral(" is patched to Art-Net ") + universeList(c.universes) +
                       QStringLiteral(" and packets are being sent, but it reports its DMX ports "
                                      "are not transmitting, so its port lights stay dark. Check "
                                      "the node is in Art-Net mode rather than sACN, and that its "
                                      "ports are enabled as outputs.");
            },
            [](const Streaming& c) {
                // The universes come from the case, not from `node.outputUniverses`, so outputs of
                // the node beyond those in the case are not named.
                return nodeName(c.node) + QStringLiteral(" at ") + c.node.ip +
                       QStringLiteral(" confirms it is driving DMX on Art-Net ") +
                       universeList(c.universes) + QStringLiteral(".");
            },
            [](const Disabled&) {
                return QStringLiteral("Art-Net output is off. Nothing is being sent.");
            },
            [](const NoUniversesMapped&) {
                return QStringLiteral("Art-Net is enabled but every virtual universe routes "
                                      "elsewhere, so no packets are produced.");
            },
            // On Linux nothing but a firewall keeps inbound datagrams from the socket.
            [](const DiscoveryBlocked&) {
                // The port is written out in the text, so it must be changed together with
                // `ArtNetDiscovery::artNetPort`.
                return QStringLiteral("Allow incoming UDP port 6454 in this computer’s firewall "
                                      "so node replies can be read.");
            },
        },
        value);
}

QString ArtNetAutoFix::summary() const {
    return std::visit(
        Overloaded{
            [](const AdoptHost& c) { return QStringLiteral("Point Art-Net output at ") + c.host; },
            [](const RemapUniverses& c) {
                // The list is printed in the order given, which is route order and need not be
                // ascending: {4, 1} reads "Send Art-Net 4, 1".
                return QStringLiteral("Send Art-Net ") + joined(c.universes);
            },
        },
        value);
}

} // namespace harlune
