#pragma once

#include "notifier/profiles/watchprofile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kwillwatch {

// The version of profiles.json this program reads and writes.
constexpr int ProfilesFormat = 1;

// Where profiles break a rule (numbers count from 1; 0: the file, or the
// profile itself) and what, as the user reads it.
struct ProfileFault
{
    int profile = 0;
    QString name; // the profile's name, when it has one
    int reading = 0;
    QString what;

    // "profiles.json: profile 2 (Inbox), reading 1: <what>"
    QString message(const QString &fileName) const;
};

// The first fault of a list of profiles, in their order: a value out of
// range, an address that is not a web address, a pattern that does not
// compile, a name used twice...
std::optional<ProfileFault> FindFault(const QList<WatchProfile> &profiles);

// The largest profiles file read; a larger one is refused unread.
constexpr qint64 MaxProfilesFileSize = 1024 * 1024;

// The bytes of a profiles file: a regular file (after links) of at most
// MaxProfilesFileSize bytes, read no further than that. error: why it was
// not read ("profiles.json: ..."); no file at all is no error.
struct ProfilesFileRead
{
    bool exists = false;
    QByteArray content;
    QString error;

    bool ok() const { return error.isEmpty(); }
};
ProfilesFileRead ReadProfilesFile(const QString &path);

struct ProfilesParse
{
    QList<WatchProfile> profiles;
    QString error; // the one message for a refused file

    bool ok() const { return error.isEmpty(); }
};

// Reads the profiles of a file, all of them or none: a file with any fault is
// refused whole, with a message naming the place. Missing optional keys take
// their defaults, unknown keys are ignored.
ProfilesParse ParseProfiles(const QByteArray &json,
                            const QString &fileName = QStringLiteral("profiles.json"));

// The profiles of the file at path; no file at all is no profiles.
ProfilesParse LoadProfiles(const QString &path);

// The file's text; ParseProfiles gives the same profiles back.
QByteArray ProfilesToJson(const QList<WatchProfile> &profiles);

// Gives every profile without an id, or with one an earlier profile has, an
// id of its own: made from its name (the same at every reading of a file
// without ids) or new.
enum class IdSource
{
    FromName,
    New
};
void GiveIds(QList<WatchProfile> *profiles, IdSource source);

// Writes content to path whole or not at all. False with *error ("Unable to
// save <path>: <why>") set when it fails.
bool SaveWholeFile(const QString &path, const QByteArray &content, QString *error);

// Writes the file whole or not at all; refuses profiles that ParseProfiles
// would refuse. False with *error set when it fails.
bool SaveProfiles(const QString &path, const QList<WatchProfile> &profiles, QString *error);

} // namespace kwillwatch
