/*
 * Defines the single editor state that start-up and main loop share.
 */
#include "core/state.h"

EditorState editor;
