/*
 * Defines the one shared settings object; both switches start out false.
 */
#include "core/CoreSettings.h"

CoreSettings g_CoreSettings;
