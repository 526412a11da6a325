// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/model/state.h"

EditorState editor;
