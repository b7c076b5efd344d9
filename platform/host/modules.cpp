#include "platform/host/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/dos/process.h"

namespace platform::host {

namespace {

// Where a module may stand for the programs of a folder: beside them (the build
// tree), or in the module folder of the tree they are installed in.
void addPlaces(const std::string& folder, const char* name, std::vector<std::string>& places) {
    places.push_back(folder + "/" + name);
    places.push_back(folder + "/" KOVEN_MODULE_FROM_PROGRAMS "/" + name);
}

}  // namespace

void* loadModule(const char* name, const char* what, std::string& loadedFrom, std::string& error) {
    std::vector<std::string> places;
    addPlaces(dos::ownFolder(), name, places);
    // A copy of a program (the viewer in a game directory as vcr.exe) stands apart
    // from its modules: the folders of the programs on the search path have them.
    if (const char* path = std::getenv("PATH")) {
        const std::string dirs = path;
        for (size_t at = 0; at <= dirs.size();) {
            const size_t end = std::min(dirs.find(':', at), dirs.size());
            const std::string dir = dirs.substr(at, end - at);
            if (!dir.empty() && dir[0] == '/') addPlaces(dir, name, places);
            at = end + 1;
        }
    }
    places.emplace_back(name);
    std::string firstError;
    for (const std::string& place : places) {
        if (place.find('/') != std::string::npos && access(place.c_str(), F_OK) != 0) continue;
        if (void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            loadedFrom = place;
            return module;
        }
        if (firstError.empty()) firstError = dlerror();
    }
    error = std::string(what) + " " + name +
            " could not be loaded (it belongs beside the program or in " + dos::ownFolder() +
            "/" KOVEN_MODULE_FROM_PROGRAMS ")" + (firstError.empty() ? "" : ": " + firstError);
    return nullptr;
}

}  // namespace platform::host
