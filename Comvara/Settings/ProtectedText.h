// Secrets (passwords, PINs) kept in a settings archive are stored in protected form: AES-256-GCM
// under a key of this user that lives beside the registry store ("<store file>.key", mode 0600,
// made on first use), so a copy of the store alone does not give them away. The protected form is
// a text, so it takes the place of the clear text in an archive string: a marker character that no
// edit field produces, a version tag and the Base64 of nonce, cipher text and tag.
#pragma once

#include "CString.h"

// The protected form of `clear`; an empty text stays empty. On failure (no key can be made) FALSE
// and `stored` is left empty, so that a caller never writes the secret in clear instead.
AFX_EXT_CLASS BOOL ComvaraProtectText(const CString& clear, CString& stored);
// The clear text of a stored text. A text without the marker is taken as it stands (archives
// written before the secret was protected). FALSE when the text carries the marker but cannot be
// opened (another key, damaged): `clear` is then empty.
AFX_EXT_CLASS BOOL ComvaraUnprotectText(const CString& stored, CString& clear);
// Whether a stored text is in protected form.
AFX_EXT_CLASS BOOL ComvaraIsProtectedText(const CString& stored);
