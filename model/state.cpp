/*
 * Gives the shared `editor` its storage, its slot buffers null at first.
 */
#include "model/state.h"

EditorState editor;
