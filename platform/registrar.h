// The registrar: runs registry scripts, the text form in which a server describes the keys and
// values of its registration. A script names root keys and, inside braces, their subkeys:
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {01234567-89AB-CDEF-0123-456789ABCDEF} = s 'My Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Both'
//               }
//           }
//       }
//   }
//
// - Roots: HKCR (HKEY_CLASSES_ROOT), HKCU (HKEY_CURRENT_USER), HKLM (HKEY_LOCAL_MACHINE).
//   HKCR is the machine's classes, or the user's when registering per user.
// - A key: [NoRemove | ForceRemove | Delete] name [= type 'value'] [{ body }]; the value is the
//   key's default value. A body holds keys and named values: val name = type 'value'.
// - Types: s (text), d (a 32-bit number, decimal or 0x hex), b (bytes as hex digits).
// - Names are bare words or quoted; in quotes, '' stands for one quote. A brace followed by
//   white space (or another brace) opens or closes a body; elsewhere it belongs to a word, so
//   class identifiers in braces are bare words.
// - %NAME% is replaced by the replacement of that name (names match without regard to letter
//   case) inside one word or quoted text, so a replacement never changes the script's structure;
//   %% stands for %. An unknown name fails the script.
// Registering creates the keys and sets the values; ForceRemove first deletes the key with
// everything below it; Delete only deletes the key. Unregistering deletes ForceRemove keys
// whole; a plain key loses its listed subkeys and values and goes when no subkey is left; a
// NoRemove key stays and loses only its listed subkeys and values; Delete keys are left alone.
// A script runs as a whole: it is read completely first and its changes to each hive are
// written in one transaction.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/wintypes.h"

// A script that cannot be read.
constexpr HRESULT REGISTRAR_E_SCRIPT = MakeHResult(0x80020009u); // DISP_E_EXCEPTION

class CRegObject {
public:
    // Adds or replaces a replacement.
    [[nodiscard]] HRESULT AddReplacement(std::string_view name, std::string_view value);
    [[nodiscard]] HRESULT ClearReplacements();
    // HKCR scripts write to the user's classes instead of the machine's.
    void SetPerUser(bool perUser) noexcept { m_perUser = perUser; }
    bool IsPerUser() const noexcept { return m_perUser; }

    [[nodiscard]] HRESULT StringRegister(std::string_view script);
    [[nodiscard]] HRESULT StringUnregister(std::string_view script);

private:
    [[nodiscard]] HRESULT Run(std::string_view script, bool doRegister);

    std::vector<std::pair<std::string, std::string>> m_replacements;
    bool m_perUser = false;
};
