#include "client_core/models/file_sidekit.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "common/text_utils/text_writer.h"

#include <atomic>
#include <cstdio>

namespace ClientCore {
namespace Models {

namespace {
std::atomic<int> g_fileSidekitType{0};
} // namespace

// Files.

File::File(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_size(0), m_canDelete(true), m_uploader(nullptr), m_createFailed(false),
      m_creator(nullptr)
{
    zv_guid_clear(&m_guid);
    if (attributes) {
        m_filename = attributes->filename;
        m_mimeType = attributes->mimeType;
        m_size = attributes->size;
    }
}

File::~File() = default;

const std::string& File::getModelName() const
{
    static const std::string name("File");
    return name;
}

void File::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("  Name: %s\n", m_filename.c_str());
}

void File::performCreate(const CreateAttributes*)
{
    EventsLock lock(getModelHub()->eventsMutex());
    m_creator = new FileCreator(this);
}

FileEvent* File::processEvent()
{
    EventsLock lock(getModelHub()->eventsMutex());
    return popEvent<FileEvent>();
}

File::FileCreator::FileCreator(File* file) : m_file(file)
{
    m_file->signalReference(this, __FILE__, __LINE__);
}

File::FileCreator::~FileCreator()
{
    m_file->signalRelease(this, __FILE__, __LINE__);
}

void File::FileCreator::finish(const ZvGuid* guid)
{
    EventsLock lock(m_file->getModelHub()->eventsMutex());
    ZV_ASSERT(m_file->m_creator == this);
    m_file->m_creator = nullptr;
    if (guid)
        m_file->m_guid = *guid;
    else
        m_file->m_createFailed = true;
    delete this;
}

void File::FileCreator::success(const ZvControl::CreateFileResponse* response)
{
    finish(&response->m_guid);
}

void File::FileCreator::failure(::Xmpp::ERROR_CONDITION)
{
    finish(nullptr);
}

// The sidekit.

FileSidekitEvent::FileSidekitEvent(int32_t type, File* file) : TypedModelEvent(type), m_file(file)
{
    referenceModelImpl(m_file, __FILE__, __LINE__);
}

FileSidekitEvent::~FileSidekitEvent()
{
    releaseModelImpl(m_file, __FILE__, __LINE__);
}

FileSidekit::FileSidekit(ModelHub* user, const CreateAttributes* attributes)
    : Sidekit(user, attributes)
{
}

FileSidekit::~FileSidekit()
{
    for (File* file : m_files)
        file->signalRelease(this, __FILE__, __LINE__);
}

const std::string& FileSidekit::getModelName() const
{
    static const std::string name("FileSidekit");
    return name;
}

void FileSidekit::init()
{
    g_fileSidekitType = registerSidekitType();
}

int FileSidekit::getTypeStatic()
{
    return g_fileSidekitType;
}

std::string FileSidekit::getName() const
{
    return getModelHub()->performTranslation("lan_file_sidekit_name");
}

unsigned FileSidekit::enumerateFiles(FileEnumerator* enumerator) const
{
    if (enumerator)
        for (File* file : m_files)
            enumerator->file(file);
    return static_cast<unsigned>(m_files.size());
}

void FileSidekit::pushFileEvent(int32_t type, File* file)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new FileSidekitEvent(type, file), __FILE__, __LINE__);
}

FileSidekitEvent* FileSidekit::processEvent()
{
    FileSidekitEvent* event;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        event = popEvent<FileSidekitEvent>();
    }
    if (!event)
        return nullptr;
    File* file = event->getFile();
    if (event->getType() == FileSidekitEvent::EVENT_TYPE_FILE_ADDED) {
        if (m_files.insert(file).second) {
            EventsLock lock(getModelHub()->eventsMutex());
            file->signalReference(this, __FILE__, __LINE__);
        }
    } else if (event->getType() == FileSidekitEvent::EVENT_TYPE_FILE_REMOVED) {
        if (m_files.erase(file)) {
            EventsLock lock(getModelHub()->eventsMutex());
            file->signalRelease(this, __FILE__, __LINE__);
        }
    }
    return event;
}

void FileSidekit::fileAdded(ZvControl::FileListEntryInterface* entry)
{
    std::printf("file added %s\n", entry->getText().c_str());
}

void FileSidekit::fileRemoved(ZvControl::FileListEntryInterface* entry)
{
    std::printf("file removed %s\n", entry->getText().c_str());
}

void FileSidekit::fileModified(ZvControl::FileListEntryInterface* entry)
{
    std::printf("file modified %s\n", entry->getText().c_str());
}

} // namespace Models
} // namespace ClientCore
