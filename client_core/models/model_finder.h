// ModelFinder: finding the hub's models and creating new ones, the door a model uses to reach
// another it does not hold. Every function is called with the events mutex held; one that
// creates or references a model gives the caller the reference named by its details.
#pragma once

#include "client_core/models/contact_method_type.h"

#include <set>
#include <string>

struct ZvGuid;

namespace ClientCore {
namespace Models {

class Call;
class Contact;
class ContactMethod;
class GenericEndpoint;
class MeetRoom;
class Model;
class PairingSession;
class ServerObject;
class Tavrin;
class Whiteboard;
struct CallScheduleParameters;
struct MeetRoomCreateParameters;
struct PairingSessionCreateParameters;
struct ReferenceDetails;

class ModelFinder
{
public:
    virtual ServerObject* findServerObjectByActiveGuid(const ZvGuid* guid) = 0;
    virtual ServerObject* findServerObjectByActiveGuid(const ZvGuid* guid,
                                                       std::set<ServerObject*>* objects) = 0;
    virtual ServerObject* findServerObjectByConfiguredGuid(const ZvGuid* guid,
                                                           std::set<ServerObject*>* objects) = 0;
    // In the hub's call set.
    virtual Call* findCallByActiveGuid(const ZvGuid* guid) = 0;
    virtual ServerObject* findCallEntryByConfiguredGuid(const ZvGuid* guid) = 0;
    virtual MeetRoom* findMeetroomByGuid(const ZvGuid* guid) = 0;
    virtual MeetRoom* findOrCreateMeetroomByGuid(const ReferenceDetails& details,
                                                 const ZvGuid* guid) = 0;
    virtual PairingSession* findPairingSessionByGuid(const ZvGuid& guid) = 0;
    virtual Tavrin* lookupTavrinByJid(const ReferenceDetails& details, const std::string& jid) = 0;
    virtual Tavrin* findOrLookupTavrinByJid(const ReferenceDetails& details,
                                            const std::string& jid) = 0;
    // The one exception to the lock rule: called without the events mutex, it sends the tavrin
    // lookups prepared under it.
    virtual void sendPendingTavrinLookups() = 0;
    // The generic endpoint of a tavrin's JID, or null.
    virtual GenericEndpoint* findTavrinEndpointByJid(const std::string& jid) = 0;
    virtual Contact* findContact(CONTACT_METHOD_TYPE type, const char* address,
                                 unsigned long length, ContactMethod** matching) = 0;
    virtual Contact* findOrCreateContact(const ReferenceDetails& details, CONTACT_METHOD_TYPE type,
                                         const char* address, unsigned long length, uint32_t source,
                                         ContactMethod** matching, const char* displayName) = 0;
    virtual Model* scheduleCall(const ReferenceDetails& details,
                                const CallScheduleParameters* parameters) = 0;
    virtual MeetRoom* createMeetRoom(const ReferenceDetails& details,
                                     const MeetRoomCreateParameters* parameters = nullptr) = 0;
    virtual PairingSession*
    createPairingSession(const ReferenceDetails& details,
                         const PairingSessionCreateParameters* parameters) = 0;
    virtual Whiteboard* createWhiteboard(const ReferenceDetails& details) = 0;

protected:
    ~ModelFinder() = default;
};

} // namespace Models
} // namespace ClientCore
