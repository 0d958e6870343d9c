// The data-structure pools as the JSON module (files/DSJson) reaches them:
// the wiring installs this store in g_DSJsonStore.
#pragma once
#include "files/DSJson.h"

DSJsonStore DS_JsonStore();
