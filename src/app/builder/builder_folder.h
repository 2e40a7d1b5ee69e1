#pragma once
// The working folder of the maker's builder window: its jobs write config/ and split/
// under it, so it is a folder the maker chooses, never the home folder itself.
#include <QString>
#include <functional>

namespace zorvik {

// The folder to work in: `given` (from the command line) when it is a folder other than
// `home`; otherwise what `pick` returns (the user's choice, empty when cancelled), asked
// again while it is not usable. `warn` is told why a folder was refused. Returns the
// folder's canonical path, or empty when the user cancelled.
QString chooseBuilderFolder(const QString& given, const QString& home,
                            const std::function<QString()>& pick,
                            const std::function<void(const QString&)>& warn);

}  // namespace zorvik
