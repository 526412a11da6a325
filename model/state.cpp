// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/state.h"

EditorState editor;
