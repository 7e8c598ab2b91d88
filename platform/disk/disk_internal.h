// SPDX-License-Identifier: GPL-3.0-or-later
// Private to platform/: the program's folder, as the disk room knows it for the other rooms.
#pragma once

#include <QString>

namespace platform {

// The path the program was started by (argv[0]), kept by RuntimeInitConsole.
const QString& startPath();
// The program's folder as the operator started it.
QString programDir();
// The program's folder, or the folder a test put in its place.
QString projectDir();
void setProjectDirOverride(const QString& dir);

}  // namespace platform
