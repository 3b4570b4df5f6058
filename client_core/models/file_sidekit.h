// The file-sharing sidekit of a meetroom and its shared files. The file-sharing protocol is not
// part of this client: the list callbacks only log, the file operations report that nothing was
// done and a file's creation sends nothing; the interfaces are complete so that the desktop
// bridges and the meetroom build against them.
// Reaches the hub through: HubEvents, HubSession (model_hub.h).
#pragma once

#include "client_core/models/sidekit.h"
#include "client_core/zv_control/file_list.h"

#include <cstdint>
#include <set>
#include <string>

namespace ClientCore {
namespace Models {

class Contact;
class File;

class FileEvent : public TypedModelEvent
{
public:
    explicit FileEvent(int32_t type) : TypedModelEvent(type) {}
};

class File : public Model
{
public:
    struct CreateAttributes
    {
        std::string filename;
        std::string mimeType;
        int64_t size;
    };

    // Events mutex held.
    File(ModelHub* user, const CreateAttributes* attributes);
    ~File() override;
    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override;

    const std::string& getFilename() const { return m_filename; }
    const std::string& getMimeType() const { return m_mimeType; }
    int64_t getSize() const { return m_size; }
    Contact* getUploader() const { return m_uploader; }
    bool canDelete() const { return m_canDelete; }
    const ZvGuid& getGuid() const { return m_guid; }
    bool createFailed() const { return m_createFailed; }
    bool download() { return false; }
    bool remove() { return false; }
    int addComment(Contact*, const std::string&) { return -1; }
    bool existsOnServer() const { return false; }
    bool inSyncWithServer() const { return false; }
    void uploadToServer() {}
    void updateFromRemote() {}
    // UI thread: keeps a creator as the pending answer handler; nothing is sent.
    void performCreate(const CreateAttributes* attributes);
    // The pending answer handler of the creation (defined below).
    class FileCreator;
    FileCreator* getCreator() const { return m_creator; }
    FileEvent* processEvent();

private:
    std::string m_filename;
    std::string m_mimeType;
    int64_t m_size;
    bool m_canDelete;
    Contact* m_uploader;
    ZvGuid m_guid;
    bool m_createFailed;
    FileCreator* m_creator;
};

// The answer to a file creation: holds the file until it deletes itself.
class File::FileCreator : public ZvControl::CreateFileResponseHandler
{
public:
    explicit FileCreator(File* file);
    ~FileCreator() override;
    void success(const ZvControl::CreateFileResponse* response) override;
    void failure(::Xmpp::ERROR_CONDITION condition) override;

private:
    void finish(const ZvGuid* guid);
    File* m_file;
};

class FileSidekitEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE { EVENT_TYPE_FILE_ADDED = 0, EVENT_TYPE_FILE_REMOVED = 1 };
    // References the file while it lives.
    FileSidekitEvent(int32_t type, File* file);
    ~FileSidekitEvent() override;
    File* getFile() const { return m_file; }

private:
    File* m_file;
};

class FileEnumerator
{
public:
    virtual ~FileEnumerator() = default;
    virtual void file(File* file) = 0;
};

class FileSidekit : public Sidekit, private ZvControl::FileListEventHandler
{
public:
    FileSidekit(ModelHub* user, const CreateAttributes* attributes);
    ~FileSidekit() override;
    const std::string& getModelName() const override;

    // Registers the kind once: its type becomes the next sidekit type.
    static void init();
    static int getTypeStatic();
    std::string getIconName() const override { return "fileIcon.png"; }
    int getUnread() const override { return 42; }
    std::string getName() const override;
    int getType() const override { return getTypeStatic(); }

    bool addFile(const std::string&, const std::string&, long) { return false; }
    File* createFile(const ReferenceDetails&) { return nullptr; }
    unsigned enumerateFiles(FileEnumerator* enumerator) const;
    // Events mutex held: queues a file's arrival or departure.
    void pushFileEvent(int32_t type, File* file);
    FileSidekitEvent* processEvent();

    // The file list's callbacks: logged only.
    void fileAdded(ZvControl::FileListEntryInterface* entry) override;
    void fileRemoved(ZvControl::FileListEntryInterface* entry) override;
    void fileModified(ZvControl::FileListEntryInterface* entry) override;

private:
    std::set<File*> m_files; // one reference each
};

File* createFile(ModelHub* user, const ReferenceDetails& details,
                 const File::CreateAttributes* attributes);
FileSidekit* createFileSidekit(ModelHub* user, const ReferenceDetails& details,
                               const FileSidekit::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
