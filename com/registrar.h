// Runs a parsed registry script against the registry (the registrar of UpdateRegistry).
#pragma once
#include <windows.h>

#include "com/registry_script.h"

namespace vesmira {

// Register: creates every key and value; ForceRemove keys are deleted with their subtree
// first (renewed). Unregister: removes every key not marked NoRemove with its subtree and
// descends into NoRemove keys. A key that is missing during removal is not an error.
HRESULT RunRegistryScript(const RegScript& script, bool doRegister);

// Loads REGISTRY resourceId of module (UTF-8 or ANSI text), parses it with the replacements
// and runs it.
HRESULT RunRegistryResource(HINSTANCE module, UINT resourceId,
                            const std::map<std::wstring, std::wstring>& replacements, bool doRegister);

}  // namespace vesmira
