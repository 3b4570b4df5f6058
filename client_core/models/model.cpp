#include "client_core/models/model.h"

#include "client_core/models/model_hub.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_environment/zv_mutex.h"

#include <cstdio>
#include <cstdlib>

namespace ClientCore {
namespace Models {

void ModelEventBase::referenceModelImpl(Model* model, const char* file, unsigned line) const
{
    if (model)
        model->signalReference(this, file, line);
}

void ModelEventBase::releaseModelImpl(Model* model, const char* file, unsigned line) const
{
    if (model)
        model->signalRelease(this, file, line);
}

void ModelEventHandler::error(const char* file, unsigned line, const char* message)
{
    std::printf("Error %s:%u: %s\n", file, line, message);
    std::fflush(stdout);
    ZV_ASSERT(0);
}

Model::Model(ModelHub* user, bool allowedToBeCreatedWhenever)
    : m_user(user), m_coreReferenceCount(1), m_canary(CANARY_ALIVE), m_inModelSet(false),
      m_standingWhileAlive(allowedToBeCreatedWhenever)
{
    iMustHaveEventsMutexLocked();
    m_user->enterModel(this, allowedToBeCreatedWhenever);
    m_inModelSet = true;
}

Model::~Model()
{
    ZV_ASSERT(m_events.empty());
    ZV_ASSERT(isDestroyed());
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(m_user->hubAlive());
    ZV_ASSERT(m_canary == 0x12345678);
    if (m_inModelSet) {
        m_user->leaveModel(this, m_standingWhileAlive);
        m_inModelSet = false;
    }
    m_user->refreshDestroy();
    m_canary = CANARY_DEAD;
}

void Model::writeDebug(TextWriter* writer) const
{
    writer->printf("Unprocessed events %u\n", m_events.count());
}

void Model::signalReference(const void* referrer, const char* file, unsigned line)
{
    ZV_ASSERT(m_canary == 0x12345678);
    ++m_coreReferenceCount;
    userModelsReference({referrer, file, line});
}

void Model::signalRelease(const void* referrer, const char* file, unsigned line)
{
    ZV_ASSERT(m_canary == 0x12345678);
    ZV_ASSERT(!isDestroyed());
    --m_coreReferenceCount;
    userModelsRelease({referrer, file, line});
}

void Model::handOverCreationReference()
{
    ZV_ASSERT(m_canary == 0x12345678);
    ZV_ASSERT(!isDestroyed());
    --m_coreReferenceCount;
}

void Model::takeBackCreationReference()
{
    ++m_coreReferenceCount;
}

void Model::iMustHaveEventsMutexLocked() const
{
    ZV_ASSERT(zv_mutex_get_status(m_user->eventsMutex()) != ZvMutexStatus_DefinitelyNotLocked);
}

void Model::iMustNotHaveEventsMutexLocked() const
{
    ZV_ASSERT(zv_mutex_get_status(m_user->eventsMutex()) != ZvMutexStatus_DefinitelyLocked);
}

void Model::RemoveFromUserModels()
{
    iMustHaveEventsMutexLocked();
    if (m_inModelSet) {
        m_user->leaveModel(this, m_standingWhileAlive);
        m_inModelSet = false;
    }
    m_user->refreshDestroy();
}

void Model::pushEventImpl(ModelEventBase* modelEvent, const char* file, unsigned line)
{
    signalReference(modelEvent, file, line);
    iMustHaveEventsMutexLocked();
    m_events.append(modelEvent);
    event();
}

ModelEventBase* Model::popEventBase(const char* file, unsigned line)
{
    iMustHaveEventsMutexLocked();
    ModelEventBase* modelEvent = m_events.pop();
    if (modelEvent)
        signalRelease(modelEvent, file, line);
    return modelEvent;
}

} // namespace Models
} // namespace ClientCore
