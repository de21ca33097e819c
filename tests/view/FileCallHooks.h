#pragma once

#include <functional>
#include <string>

// Another program's action at the last moment: run once, right before this process's next
// rename to the path (rename, renameat2), rename of it or to it, or removal of it (unlink,
// unlinkat, remove), as a download finishing or an administrator's chattr would land between
// a check and the call. A path relative to a folder's descriptor counts as that folder's
// path joined with it.
void BeforeRenameTo(const std::string& path, std::function<void()> act);
void BeforeRenameOf(const std::string& path, std::function<void()> act);
void BeforeRemoval(const std::string& path, std::function<void()> act);
// Drops what was armed and did not run.
void ClearFileCallHooks();
