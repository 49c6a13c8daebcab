#pragma once
// Where lumeo finds its files: read-only data beside the program ("skin/", "sa/",
// "help/index.html", "lumeofile.ICO"), and what it writes in the user's data folder
// ("HISTORY.PLA", "EQ.SET"), which TAVENORA_HOME moves. Any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace tn::lumeo {

struct LumeoPaths {
    std::filesystem::path programDir;
    std::filesystem::path dataDir;

    // Beside /proc/self/exe, and <Data>/lumeo.
    static LumeoPaths Standard();

    // The program the file class and the shortcuts start.
    std::filesystem::path Program() const { return programDir / "lumeo"; }
    // The program folder as a program text (CP949) ending in "/"; nullopt when CP949 cannot
    // hold it.
    std::optional<std::string> ProgramFolderText() const;
    // A file of the program folder found ignoring ASCII case ("skin/default/ui.txt"), as a
    // program text; empty when there is none.
    std::string FindData(const std::string& relative) const;
    // The list kept between runs.
    std::filesystem::path History() const { return dataDir / "HISTORY.PLA"; }
};

}  // namespace tn::lumeo
