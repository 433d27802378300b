#pragma once
// Whether this process sees only the loopback interface. The bridge broadcasts for Art-Net nodes
// on every interface that is up, so whatever starts the real program checks this first and runs
// in a network namespace of its own (`unshare --net`) rather than send anything off the machine.

#include <QString>
#include <QStringList>

#include <ifaddrs.h>
#include <net/if.h>

namespace harlune::test {

// The names of the interfaces that are up, other than loopback ones.
inline QStringList outsideInterfaces() {
    QStringList names;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {QStringLiteral("(getifaddrs failed)")};
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if ((entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_LOOPBACK) == 0 &&
            !names.contains(QString::fromLocal8Bit(entry->ifa_name))) {
            names.append(QString::fromLocal8Bit(entry->ifa_name));
        }
    }
    ::freeifaddrs(list);
    return names;
}

} // namespace harlune::test
