#pragma once

#include <QString>

// Profile passwords are kept as salted PBKDF2-SHA256 hashes in the text form
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
namespace PasswordHash {

QString Make(const QString& password);
// True when the stored text is a hash of this form (anything else is a legacy plain password).
bool IsHash(const QString& stored);
// Checks a typed password against a stored hash or, for a legacy value, against the plain text
// exactly as stored (case-sensitive).
bool Matches(const QString& stored, const QString& typed);

}  // namespace PasswordHash
