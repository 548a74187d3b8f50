// The file-system port lives with the engine's file reads, so that every
// writer (the program, the desktop, the command-line tool and the Python
// module, which sees the engine alone) goes through the same replace.
#pragma once

#include "engine/files/file_system.h"
