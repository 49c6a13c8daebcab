/*
 * Fills an install description from an XML document and judges whether it can be installed. Load
 * and LoadText parse the document and pass its root to read, which copies the attributes, gathers
 * the lists and lastly has normalizePaths bring the paths to plain form. An install, item or icon
 * path that leaves its folder fails the load, but the fields read so far are kept. Installable
 * checks names, the root folder and character conversion without repeating that containment test,
 * so its answer counts only after a load that succeeded.
 */
#include "setup/CInstallDescription.h"

#include "platform/Text.h"
#include "platform/xml/Xml.h"
#include "setup/SetupPaths.h"

#include <algorithm>

namespace tn::setup {

namespace xml = platform::xml;

namespace {

// Text that does not convert from UTF-8 becomes empty.
BStr wide(const std::string& utf8)
{
    auto w = platform::utf8ToUtf16(utf8);
    return w ? *w : BStr();
}

// A text attribute only when present: an absent one leaves the field as it was.
void readText(const xml::Node& e, const char* name, BStr& field)
{
    // An attribute that is present but empty does overwrite the field.
    if (auto v = e.attribute(name))
        field = wide(*v);
}

// Unlike readText, this gives a value for an absent attribute: false, as for text that does not
// convert.
bool readBool(const xml::Node& e, const char* name)
{
    const auto v = e.attribute(name);
    return v && ReadBooleanAttribute(com::Variant(wide(*v)), false);
}

int32_t readNumber(const xml::Node& e, const char* name)
{
    const auto v = e.attribute(name);
    if (!v)
        return 0;
    com::Variant number;
    // Text that is no number counts as 0, like an absent attribute, so callers cannot tell either
    // from a real 0.
    if (com::FAILED(com::ChangeType(number, com::Variant(wide(*v)), com::VT_I4)))
        return 0;
    return number.i4Val();
}

InstallItem readItem(const xml::Node& e)
{
    InstallItem r;
    readText(e, "name", r.name);
    readText(e, "version", r.version);
    readText(e, "md5", r.md5);
    readText(e, "displayFireWall", r.displayFireWall);
    r.isRegistry = readBool(e, "isRegistry");
    r.isFireWall = readBool(e, "isFireWall");
    r.size = readNumber(e, "size");
    return r;
}

PathEntry readPath(const xml::Node& e)
{
    PathEntry r;
    readText(e, "basisPath", r.basisPath);
    readText(e, "path", r.path);
    return r;
}

InstallInfoEntry readInstallInfo(const xml::Node& e)
{
    InstallInfoEntry r;
    readText(e, "name", r.name);
    readText(e, "pos", r.pos);
    r.size = readNumber(e, "size");
    return r;
}

IconEntry readIcon(const xml::Node& e)
{
    IconEntry r;
    readText(e, "name", r.name);
    readText(e, "iconType", r.iconType);
    readText(e, "lnkName", r.lnkName);
    readText(e, "argument", r.argument);
    readText(e, "description", r.description);
    readText(e, "url", r.url);
    readText(e, "iconPath", r.iconPath);
    readText(e, "filePath", r.filePath);
    r.bCreateIcon = readBool(e, "bCreateIcon");
    r.bProgramMenu = readBool(e, "bProgramMenu");
    return r;
}

DeleteEntry readDelete(const xml::Node& e)
{
    DeleteEntry r;
    readText(e, "deleteRootPath", r.deleteRootPath);
    readText(e, "deletePath", r.deletePath);
    readText(e, "deleteFileName", r.deleteFileName);
    r.alwaysDelete = readBool(e, "alwaysDelete");
    return r;
}

// Takes each child element as a record whatever its tag, and passes over other nodes. Records are
// added after those that out already holds.
template <class Record>
void readRecords(const xml::Node& list, std::vector<Record>& out, Record (*read)(const xml::Node&))
{
    for (const xml::Node& child : list.children())
        if (child.kind() == xml::NodeKind::Element)
            out.push_back(read(child));
}

bool hasSeparator(std::u16string_view text)
{
    return text.find_first_of(u"\\/") != std::u16string_view::npos;
}

// An empty result from ToAnsi is taken as failure, so empty text has to be let through first.
bool convertible(std::u16string_view text)
{
    return text.empty() || !ToAnsi(text).empty();
}

}  // namespace

// The fallback is for values that do not convert to VT_BOOL; after a conversion, anything but
// VARIANT_FALSE is true.
bool ReadBooleanAttribute(const com::Variant& value, bool fallback)
{
    com::Variant b;
    if (com::FAILED(com::ChangeType(b, value, com::VT_BOOL, com::VARIANT_ALPHABOOL)))
        return fallback;
    return b.boolVal() != com::VARIANT_FALSE;
}

std::map<BStr, int> CInstallDescription::defaultFolderWords()
{
    return {{u"CSIDL_PROGRAM_FILES", CSIDL_PROGRAM_FILES},
            {u"CSIDL_DESKTOP", CSIDL_DESKTOP},
            {u"CSIDL_PERSONAL", CSIDL_PERSONAL},
            {u"CSIDL_MYDOCUMENTS", CSIDL_MYDOCUMENTS}};
}

// Call this before loading into a used object: read appends to the lists and leaves a text field
// alone when its attribute is absent, so old values would mix with new ones.
void CInstallDescription::Clear()
{
    *this = CInstallDescription();
}

HRESULT CInstallDescription::Load(const std::string& url)
{
    xml::Document doc;
    if (!doc.load(url))
        return com::E_FAIL;
    return read(doc.root());
}

HRESULT CInstallDescription::LoadText(std::string_view text)
{
    xml::Document doc;
    if (!doc.loadText(text))
        return com::E_FAIL;
    return read(doc.root());
}

HRESULT CInstallDescription::read(const xml::Node& root)
{
    if (!root)
        return com::E_FAIL;
    readText(root, "setupName", setupName);
    readText(root, "rootInstallPath", rootInstallPath);
    readText(root, "installPath", installPath);
    readText(root, "regPath", regPath);
    readText(root, "message", message);
    agreeWindow = readBool(root, "agreeWindow");
    readText(root, "agreeTextURL", agreeTextURL);
    readText(root, "agreeVersion", agreeVersion);
    readText(root, "productName", productName);
    readText(root, "version", version);

    for (const xml::Node& child : root.children()) {
        if (child.kind() != xml::NodeKind::Element)
            continue;
        // Tags must match in exact case; an unknown one is ignored.
        const std::string tag = child.name();
        if (tag == "firstBgImage")
            readText(child, "url", firstBgImage);
        else if (tag == "secondBgImage")
            readText(child, "url", secondBgImage);
        else if (tag == "commonItems")
            ParseItemList(child, commonItems);
        else if (tag == "anotherItems")
            ParseItemList(child, anotherItems);
        else if (tag == "variableEnvironments")
            readRecords(child, variableEnvironments, &readPath);
        else if (tag == "installInfos")
            readRecords(child, installInfos, &readInstallInfo);
        else if (tag == "icons")
            readRecords(child, icons, &readIcon);
        else if (tag == "deletes")
            readRecords(child, deletes, &readDelete);
    }
    // This has to come last, as it works on the lists filled above.
    return normalizePaths() ? com::S_OK : com::E_FAIL;
}

// Fails only for an element with no children at all; children without an element among them give
// S_OK and no items. read does not look at the result, so an empty list does not fail the load.
HRESULT CInstallDescription::ParseItemList(const xml::Node& element, InstallItemList& list)
{
    readText(element, "installInfo", list.installInfo);
    const auto children = element.children();
    if (children.empty())
        return com::E_FAIL;
    for (const xml::Node& child : children)
        if (child.kind() == xml::NodeKind::Element)
            list.items.push_back(readItem(child));
    return com::S_OK;
}

// The number is written only when the word is known.
bool CInstallDescription::LookupFolder(std::u16string_view word, int& number) const
{
    const auto it = folderWords.find(BStr(word));
    if (it == folderWords.end())
        return false;
    number = it->second;
    return true;
}

namespace {

// Replaces a path by its plain form; false (the path kept) when it leaves its folder.
bool makePlain(BStr& path)
{
    auto plain = NormalizeRelativePath(path);
    if (!plain)
        return false;
    path = std::move(*plain);
    return true;
}

// A link or file name: one plain component.
bool plainName(std::u16string_view name)
{
    // "." and ".." hold no separator, so they need their own tests.
    return !name.empty() && name != u"." && name != u".." && !hasSeparator(name);
}

}  // namespace

bool CInstallDescription::normalizePaths()
{
    bool contained = makePlain(installPath);
    // makePlain stands before contained so that it runs for each item even after one has failed;
    // the other way round, the remaining names would stay unnormalized.
    for (InstallItemList* list : {&commonItems, &anotherItems})
        for (InstallItem& item : list->items)
            contained = makePlain(item.name) && contained;
    for (IconEntry& icon : icons) {
        // When filePath fails, the iconPath beside it is left as it was; the result is false in
        // any case.
        contained = makePlain(icon.filePath) && makePlain(icon.iconPath) && contained;
        contained = (icon.lnkName.empty() || plainName(icon.lnkName)) && contained;
    }
    for (DeleteEntry& entry : deletes) {
        // A bad delete entry does not fail the load; it only gets below = false. The test for
        // emptiness comes after makePlain, so it sees the normalized deletePath, and it turns down
        // an entry that names neither a folder nor a file.
        const bool fileNamed = entry.deleteFileName.empty() || plainName(entry.deleteFileName);
        entry.below = fileNamed && makePlain(entry.deletePath) &&
                      !(entry.deletePath.empty() && entry.deleteFileName.empty());
    }
    return contained;
}

bool CInstallDescription::Installable() const
{
    // The product's folder holds nothing else's: not the shared "Common" folder, nor "Temp",
    // which every install empties; a name beginning with "." would be passed over by the copy.
    // It also names the uninstall entry, which takes no control character.
    const bool control =
        std::any_of(setupName.begin(), setupName.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
    // The test for empty comes first because setupName[0] is read next. "My App" and "My-App" fail
    // on a forbidden character, and "TEMP" fails because case is ignored.
    if (setupName.empty() || setupName[0] == u'.' || setupName.find_first_of(u" -/\\") != BStr::npos || control ||
        platform::iequals(ToAnsi(setupName), "Common") || platform::iequals(ToAnsi(setupName), "Temp"))
        return false;
    if (installPath.empty())
        return false;
    // A missing name attribute leaves an item's name empty, and one such item refuses the whole
    // description.
    for (const InstallItemList* list : {&commonItems, &anotherItems})
        for (const InstallItem& item : list->items)
            if (item.name.empty())
                return false;
    int number = 0;
    // Only whether the word is known matters here; the number is not used.
    if (!LookupFolder(rootInstallPath, number))
        return false;
    // These are views into the fields, not copies. Optional fields may be empty, which convertible
    // accepts.
    std::vector<std::u16string_view> paths{setupName, installPath};
    for (const InstallItemList* list : {&commonItems, &anotherItems})
        for (const InstallItem& item : list->items)
            paths.push_back(item.name);
    for (const IconEntry& icon : icons) {
        paths.push_back(icon.filePath);
        paths.push_back(icon.iconPath);
        paths.push_back(icon.lnkName);
    }
    // Entries with below = false are gathered too, so a name there that does not convert still
    // refuses the description.
    for (const DeleteEntry& entry : deletes) {
        paths.push_back(entry.deletePath);
        paths.push_back(entry.deleteFileName);
    }
    for (const auto& p : paths)
        if (!convertible(p))
            return false;
    return true;
}

}  // namespace tn::setup
