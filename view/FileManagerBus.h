#pragma once

#include <functional>
#include <string>
#include <vector>

// The desktop's file manager through its D-Bus interface (org.freedesktop.FileManager1 at
// /org/freedesktop/FileManager1 on the session bus): "ShowItems" opens the folders of the
// URIs with them selected, "ShowItemProperties" shows their properties.
//
// The call does not block: done runs later on the calling thread's main context, with
// ok false and a message when there is no session bus, no file manager on it, or it
// failed. A file manager that is installed but not running is started by the bus.
void CallFileManager(const char* method, const std::vector<std::string>& uris, const std::string& startupId,
                     std::function<void(bool ok, const std::string& error)> done);
