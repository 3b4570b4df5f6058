#include "clients/pc/models/model_base.h"

#include "clients/pc/models/event_handler_services.h"

#include "client_core/models/user_models.h"
#include "common/zv_environment/zv_assert.h"

namespace PcClient {
namespace Models {

int EVENT_TYPE_MODEL_EVENT = 0;
int EVENT_TYPE_DELETE_MODEL = 0;

namespace {

FILE** g_referenceDebugStream = nullptr;

// The stream is read through its slot at every write: the command line may change it after init.
FILE* referenceStream()
{
    return g_referenceDebugStream ? *g_referenceDebugStream : nullptr;
}

} // namespace

void setReferenceDebugStream(FILE** stream)
{
    g_referenceDebugStream = stream;
}

EventModelEvent::EventModelEvent() : QEvent(QEvent::Type(EVENT_TYPE_MODEL_EVENT)) {}

EventModelEvent::~EventModelEvent() = default;

DeleteModelEvent::DeleteModelEvent(ModelBase* model)
    : QEvent(QEvent::Type(EVENT_TYPE_DELETE_MODEL)), m_modelObject(model)
{
}

DeleteModelEvent::~DeleteModelEvent() = default;

ModelBase::ModelBase(const ClientCore::Models::ReferenceDetails& details)
    : QObject(nullptr), m_referenceCount(1), m_deletesPosted(0)
{
    if (FILE* out = referenceStream()) {
        fprintf(out, "%p created by user models %p@%s:%d; reference count is %u\n",
                static_cast<void*>(this), details.referrer, details.file, int(details.line), 1u);
        fflush(out);
    }
}

ModelBase::~ModelBase()
{
    ZV_ASSERT(m_referenceCount == 0);
}

void ModelBase::reference(const void* referrer, const char* file, unsigned line)
{
    const int32_t count = ++m_referenceCount;
    (void)count;
    if (FILE* out = referenceStream()) {
        fprintf(out, "%p referenced by object %p@%s:%u; reference count is %u\n",
                static_cast<void*>(this), referrer, file, line, unsigned(m_referenceCount.load()));
        fflush(out);
    }
}

void ModelBase::release(const void* referrer, const char* file, unsigned line)
{
    if (m_referenceCount.fetch_sub(1) == 1) {
        if (FILE* out = referenceStream()) {
            fprintf(out, "%p released by object %p@%s:%u; deleting\n", static_cast<void*>(this),
                    referrer, file, line);
            fflush(out);
        }
        queueModelForDelete(this);
        return;
    }
    if (FILE* out = referenceStream()) {
        fprintf(out, "%p released by object %p@%s:%u; reference count is %u\n",
                static_cast<void*>(this), referrer, file, line, unsigned(m_referenceCount.load()));
        fflush(out);
    }
}

void ModelBase::createUserModelsReferenceEvent(const ClientCore::Models::ReferenceDetails& details)
{
    ++m_referenceCount;
    if (FILE* out = referenceStream()) {
        fprintf(out, "%p referenced by user models %p@%s:%d; reference count is %u\n",
                static_cast<void*>(this), details.referrer, details.file, int(details.line),
                unsigned(m_referenceCount.load()));
        fflush(out);
    }
}

void ModelBase::createUserModelsReleaseEvent(const ClientCore::Models::ReferenceDetails& details)
{
    // The line is written after the delete event is posted; the model cannot go before it is
    // written, because its deletion needs the events mutex that the caller holds.
    if (m_referenceCount.fetch_sub(1) == 1)
        queueModelForDelete(this);
    if (FILE* out = referenceStream()) {
        fprintf(out, "%p released by user models %p@%s:%d; reference count is %u\n",
                static_cast<void*>(this), details.referrer, details.file, int(details.line),
                unsigned(m_referenceCount.load()));
        fflush(out);
    }
}

void ModelBase::getBrandingOptions(ClientCore::Branding::BrandingData* out)
{
    PcClient::Models::getUserModels()->getBrandingOptions(out);
}

void ModelBase::setBrandingOptions(const ClientCore::Branding::BrandingData& options)
{
    PcClient::Models::getUserModels()->setBrandingOptions(options);
}

} // namespace Models
} // namespace PcClient
