// SPDX-License-Identifier: GPL-3.0-or-later
// Private to platform/: the desktop room as the start sets it up.
#pragma once

namespace platform {

// No desktop (headless): the tone stays off, notifications go to stderr.
void quietDesktop();

}  // namespace platform
