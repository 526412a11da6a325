// SPDX-License-Identifier: GPL-2.0-or-later
// Inside the file layer: the host name a program name stands for.
#pragma once
#include <string>

// The host name for `name`; false when it is to be written but stands for
// more than one host file (two host names that show alike).
bool hostNameOf(const std::string& name, bool forWriting, std::string& host);
