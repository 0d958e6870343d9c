// The runner's folders: the executable's path, the game's own folder (where
// the game file lies) and the save area (a folder named after the game under
// the XDG data home). Also the one-time unfolding of flattened file names
// ("levels@one@map1" becomes levels/one/map1) inside the game's folder.
#pragma once
#include <string>

// Full path of the running executable, computed once.
const std::string& Runner_GetExePath();
// The folder of the executable without a trailing '/'.
std::string Runner_GetProgramDirectory();

// The game file's folder with a trailing '/': the text up to its last '/'
// (or, when there is none, its last '\\'); empty when the game file has no
// folder. Cached until Runner_ResetDirectories.
const std::string& Runner_GetGameDirectory(const std::string& gameFile);

// The save-area prefix: "<data home>/<game folder>/", where the data home is
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, and the
// game folder is the game name reduced to one safe path component. Computed
// once a game name is known; empty before (and when no home can be found).
// Logs "SavePrePend = %s".
const std::string& Runner_GetSaveDirectory(const std::string& gameName);
// Replaces the cached save directory (a game switch hands one over); an empty
// text makes the next call compute it afresh.
void Runner_SetSaveDirectory(const std::string& directory);

// The game name as one path component: '/', '\\' and control characters
// become '_', blanks at either end and dots at the start are dropped, and the
// result is cut to 200 bytes at a character boundary. A name left empty gives
// "unnamed_game".
std::string Runner_SafeFolderName(const std::string& name);

// Forgets the cached game directory (end of a run).
void Runner_ResetGameDirectory();
// Forgets the cached game and save directories (tests).
void Runner_ResetDirectories();

// Moves every regular, writable, not hidden file of folder whose name holds
// '@' to the path that turning each '@' into '/' names, creating the folders
// on the way, all inside folder. A name with an empty, "." or ".." part is
// left alone; an existing file or folder is never replaced, and folders on
// the way that are symbolic links are not followed. Returns the number of
// files moved.
int Runner_UnfoldFileNames(const std::string& folder);
// Set by WinMain for its first start: the start that loads a package unfolds
// the names in that package's folder and clears it. A start that loads none
// unfolds nothing (the folder may not be a game's at all).
extern bool g_UnfoldFileNamesPending;
