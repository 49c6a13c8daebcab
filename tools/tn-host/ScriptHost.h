#pragma once
// The script side of tn-host: what a web page's script does with automation objects, one
// line at a time. See main.cpp for the language.
//
// UI thread only (the objects it creates are apartment objects of this thread).

#include "platform/com/Apartment.h"
#include "platform/com/Dispatch.h"

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tn::host {

class ScriptHost {
public:
    enum class Status { Go, BadLine, CreateFailed, WaitExpired };

    // `pageUrl`: play a web page at that address (objects get a site and must be safe for
    // scripting).
    ScriptHost(std::ostream& out, com::ApartmentLoop& apartment, std::optional<std::string> pageUrl);
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // Runs one line; what it prints ends with a newline and is flushed.
    Status run(std::string_view line);
    // Releases every object still held, newest first.
    void releaseAll();

    // Called by a sink for every event it receives.
    void eventArrived(const std::string& object, const std::string& event, const std::string& args);

private:
    struct Object;
    Status create(const std::string& name, const std::string& target);
    Status call(std::string_view verb, const std::string& name, const std::string& member, std::string_view args);
    Status advise(const std::string& name);
    Status wait(const std::string& name, const std::string& event, double seconds);
    Status release(const std::string& name);
    void drop(const std::string& name);
    Status bad(const std::string& why);
    void print(const std::string& line);

    std::ostream& out_;
    com::ApartmentLoop& apartment_;
    std::optional<std::string> pageUrl_;
    std::map<std::string, Object> objects_;
    std::vector<std::string> order_;
    std::map<std::string, int> arrived_;  // "object.Event" -> events not yet waited for
};

// The value as the host prints it: numbers, raw booleans, "quoted text" (escaped), nullstr,
// empty, null, missing.
std::string formatValue(const com::Variant& value);

// Parses the literals of an argument list (separated by blanks or commas); nullopt with
// `error` set when one is not a literal.
std::optional<std::vector<com::Variant>> parseArguments(std::string_view text, std::string& error);

}  // namespace tn::host
