#include "team/team_change.h"

#include <cstdio>
#include <random>

#include "platform/clock.h"

namespace zorvik::team {

std::string newChangeId() {
    static thread_local std::random_device source;
    unsigned char b[16];
    for (int i = 0; i < 16; i += 4) {
        const unsigned int v = source();
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::string utcTimestamp() {
    const platform::SystemTime t = platform::utcNow();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return text;
}

const char* changeKindName(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::addCategory:
            return "add";
        case ChangeKind::deleteCategory:
            return "delete";
        case ChangeKind::file:
            return "file";
        case ChangeKind::remove:
            return "remove";
        case ChangeKind::note:
            return "note";
        case ChangeKind::callback:
            return "callback";
    }
    return "";
}

}  // namespace zorvik::team
