#pragma once
// The install description: the XML document that says what one setup installs (files and their
// packages, links, folders, deletions, agreement), and the model both the setup program and the
// starter read it into.
//
// A model belongs to one thread at a time. Load may block on the network (up to the HTTP
// client's time-outs).

#include "platform/com/Types.h"
#include "platform/com/Variant.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tn::platform::xml {
class Node;
}

namespace tn::setup {

using com::BStr;
using com::HRESULT;

struct InstallItem {
    BStr name;             // relative to the install folder, "\" between folders
    BStr version;          // "a.b.c.d"; empty: not compared
    BStr md5;              // 32 hexadecimal digits, any case; empty: not compared
    BStr displayFireWall;
    bool isRegistry = false;  // register as a server after copying
    bool isFireWall = false;
    int32_t size = 0;      // 0: not compared
};

struct PathEntry {
    BStr basisPath;  // folder word
    BStr path;
};

struct InstallInfoEntry {
    BStr name;  // matched against an item list's installInfo
    BStr pos;   // the package's URL
    int32_t size = 0;
};

struct IconEntry {
    BStr name, iconType, lnkName, argument, description, url, iconPath, filePath;
    bool bCreateIcon = false;
    bool bProgramMenu = false;
};

struct DeleteEntry {
    BStr deleteRootPath;  // folder word
    BStr deletePath;
    BStr deleteFileName;  // empty: the whole folder
    bool alwaysDelete = false;
    // Set at load: the target lies strictly below its root folder (a plain path, a file name
    // without separators). An entry without it is never applied.
    bool below = false;
};

struct InstallItemList {
    BStr installInfo;
    std::vector<InstallItem> items;
};

class CInstallDescription {
public:
    // Loads the document at `url` (http, https, file address or path) and adds what it says to
    // the model (lists are appended to, single values overwritten; nothing is cleared). Every
    // path is made plain (NormalizeRelativePath) as it is read. E_FAIL when it cannot be fetched
    // or parsed, has no document element, or names an install folder, file, link or icon
    // outside its folder (an absolute path, or ".." above it; a link name that is not one plain
    // file name). A delete entry whose target does not lie strictly below its root stays, but
    // is marked as never to be applied.
    HRESULT Load(const std::string& url);
    // The same from a document's text.
    HRESULT LoadText(std::string_view xml);

    // Reads an item list element: its installInfo and one item per element child. E_FAIL when
    // the element has no children.
    HRESULT ParseItemList(const platform::xml::Node& element, InstallItemList& list);

    // The number of a folder word; false (number untouched) for a word not in the table.
    bool LookupFolder(std::u16string_view word, int& number) const;

    // Empties the model (what the starter does before each load).
    void Clear();

    // The setup's own refusals, beyond a loadable document: a setupName that names no single
    // folder of the product's own (empty, beginning with ".", holding a blank, "-", "/" or "\",
    // or naming the install's "Common" or "Temp" folder), an unknown rootInstallPath, an
    // installPath or item name that names no folder or file strictly below its folder, or a
    // text CP949 cannot hold where a path is made of it.
    bool Installable() const;

    BStr setupName, rootInstallPath, installPath, firstBgImage, secondBgImage, regPath, version, message;
    bool agreeWindow = false;
    BStr agreeTextURL, agreeVersion, productName;
    InstallItemList commonItems, anotherItems;
    std::vector<PathEntry> variableEnvironments;
    std::vector<InstallInfoEntry> installInfos;
    std::vector<IconEntry> icons;
    std::vector<DeleteEntry> deletes;
    std::map<BStr, int> folderWords = defaultFolderWords();

private:
    static std::map<BStr, int> defaultFolderWords();
    HRESULT read(const platform::xml::Node& root);
    // Makes every path plain; false for one that leaves its folder (deletes are marked instead).
    bool normalizePaths();
};

// An automation boolean from an attribute: "true"/"false" in any case or a number (non-zero is
// true); `fallback` when the value does not convert.
bool ReadBooleanAttribute(const com::Variant& value, bool fallback);

}  // namespace tn::setup
