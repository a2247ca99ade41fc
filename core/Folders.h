// The program's folders on Linux.
//
//   config folder   the folder of "corva.ini": $CORVA_CONFIG_DIR, else $XDG_CONFIG_HOME/corva,
//                   else ~/.config/corva
//   program folder  what the user and the program write: "pardac.ini", projector maps, the
//                   plug-ins and fonts the user adds: $CORVA_HOME, else the folder of the executable
//                   when it is writable and not an installed <prefix>/bin (a build tree, a portable
//                   copy), else $XDG_DATA_HOME/corva (~/.local/share/corva)
//   bundled files   read-only files shipped with the program (plug-ins, vector fonts, the demo,
//                   icons): <prefix>/lib/corva/plugins and <prefix>/share/corva/... when the
//                   executable lies in <prefix>/bin, else the build tree the executable lies at the
//                   top of; found whatever the program folder is
//   temporary root  $CORVA_TEMP_DIR, else program folder/t_m_p_
//   release         $CORVA_RELEASE_DIR, else program folder/release
//   fonts           $CORVA_FONTS_DIR, else program folder/fonts
//   plugins         $CORVA_PLUGIN_DIR, else program folder/plugins (music input plug-ins)
//
// An override set through SetFolder beats the environment; tests use it (or the variables) so
// that they never touch a user's files.
//
// The temporary folder is this process's own: a folder "run-..." below the temporary root,
// guarded by a lock file held for the life of the process. Several programs may run at once;
// each removes only folders whose lock no running program holds. The newest such folder left by
// an earlier run that still holds files is taken over instead of removed, so that the undo
// snapshots of a run that ended without cleaning up are found by the next one.
//
// Safe to call from any thread.
#pragma once

#include <string>
#include <vector>

#include "core/Result.h"

namespace corva {

enum class TFolder { Config, Program, TempRoot, Release, Fonts, Plugins };

// Sets (or, with an empty path, clears) the override of one folder. Changing the program folder
// or the temporary root lets go of the current temporary folder (its lock is released, its files
// stay; a later run cleans them up).
void SetFolder(TFolder which, std::string path);
// Clears every override and lets go of the temporary folder as SetFolder does.
void ResetFolders();

// The folder's path (no trailing slash); not created.
std::string FolderPath(TFolder which);
std::string ConfigFolder();
std::string ProgramFolder();
std::string ReleaseFolder();
std::string FontsFolder();
std::string PluginFolder();
// This process's temporary folder, created (and the stale ones cleaned) on first use; empty when
// it cannot be created.
std::string TempFolder();
// Creates the program folder, the temporary folder, "release", "fonts" and "plugins" when
// missing (start-up). Reports the first folder that could not be made.
TResult PrepareFolders();
// Removes this process's temporary folder with its files (shut-down).
void RemoveTempFolder();

// "corva.ini" in the config folder, "pardac.ini" in the program folder.
std::string SettingsFilePath();
std::string PardacFilePath();

// Where the read-only files shipped with the program lie; a path is empty when that folder does
// not exist. An installed program (<prefix>/bin) uses the prefix, a program at the top of a build
// tree (a CMakeCache.txt beside it) the build tree; anything else ships nothing of its own.
struct TBundledFolders {
    std::string Plugins; // driver plug-ins (*.kvd)
    std::string Fonts;   // vector fonts (*.kvf)
    std::string Demo;    // the demo framelist and show
    std::string Icons;   // the program's icon in several sizes
};
TBundledFolders BundledFoldersOf(const std::string& executableFolder);
TBundledFolders BundledFolders();

// Folders searched for driver plug-ins (*.kvd): the program folder, its "plugins", then the
// bundled plug-ins. A folder listed twice is searched once.
std::vector<std::string> DriverPluginFolders();
// Folders searched for vector fonts: the fonts folder, then the bundled fonts.
std::vector<std::string> FontSearchFolders();

// Where a separately installed player is looked for when no folder is set: the folder
// "winamp" below the folder of add-on programs ($CORVA_PROGRAM_FILES, else /opt).
std::string DefaultWinampFolder();

// The folder of the running executable; empty when unknown.
std::string ExecutableFolder();
// Creates the folder with its missing parents.
TResult EnsureFolder(const std::string& path);

} // namespace corva
