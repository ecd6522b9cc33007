/*
 * Keeps the program-wide list of instrument objects and draws the model pictures and window icons.
 * Create and FindOrCreate make a shared object that uses the default interface, give it an
 * instance through NewInstance and append it under the module mutex. Release takes an object off
 * the list and then deletes its instance. FindExisting and FindOrCreate walk the list, ask each
 * object's GetInfo and compare the result with SameInstrument. CreateIcon picks a side from the
 * desktop scale, draws the model's picture at that side and wraps it in an ICO file.
 */
#include "instrument/Instrument.h"

#include "common/IconFile.h"
#include "common/UtilityGui.h"
#include "icons/VectorIcon.h"
#include "instrument/InstrumentDefault.h"
#include "instrument/ModelTable.h"
#include "platform/OsVersion.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Instrument {
namespace {

// The mutex guards both fields. fInitialised is set by InitModuleInstrument, and FindExisting and
// CopyInstrumentList find or copy nothing until it is set.
struct uModule {
    std::mutex mutex;
    bool fInitialised = false;
    std::vector<InstrumentObject> mInstrumentList;
};

// Made once and never destroyed, like the instances that its objects lead to.
uModule& Module() {
    static uModule* pModule = new uModule;
    return *pModule;
}

// The listed object with the candidate's identity; the module mutex is held.
InstrumentObject FindLocked(const uModule& module, const uTaskPrepare& candidate) {
    for (const InstrumentObject& object : module.mInstrumentList) {
        uInfo info;
        std::string sError;
        // An object whose instance is gone makes GetInfo fail, so it is skipped rather than
        // matched.
        if (!object->pInterface->GetInfo(*object, info, sError)) continue;
        // The first match in creation order wins.
        if (SameInstrument(info.connection, candidate)) return object;
    }
    return nullptr;
}

// The user's model only tells two descriptions apart when the listed one has fUserModel set and
// the candidate names a maker. A listed description with fUserModel 0 matches any candidate model.
bool SameUserModel(const uTaskPrepare& listed, const uTaskPrepare& candidate) {
    return listed.fUserModel == 0 || candidate.sUserManufacturer.empty() ||
           (listed.sUserManufacturer == candidate.sUserManufacturer && listed.sUserModel == candidate.sUserModel);
}

} // namespace

bool InitModuleInstrument(std::string& sError) {
    (void)sError; // the module's state cannot fail to exist
    uModule& module = Module();
    std::lock_guard lock(module.mutex);
    // Setting the flag again is harmless: Create and FindOrCreate call this on every use, so the
    // list is ready before their first append.
    module.fInitialised = true;
    return true;
}

InstrumentObject Create(std::string& sError) {
    if (!InitModuleInstrument(sError)) {
        sError = "Instrument::Create: The module could not be initialized.";
        return nullptr;
    }
    auto pObject = std::make_shared<uInstrumentObject>();
    pObject->pInterface = &InstrumentDefault::Interface();
    if (!pObject->pInterface->NewInstance(*pObject, sError)) return nullptr;
    // When NewInstance fails, the object is never listed.
    uModule& module = Module();
    std::lock_guard lock(module.mutex);
    module.mInstrumentList.push_back(pObject);
    return pObject;
}

bool Release(const InstrumentObject& object, std::string& sError) {
    if (!object) {
        sError = "Instrument::Release: The pointer to the passed object is zero.";
        return false;
    }
    // The list lock is let go before DeleteInstance, so the list is not held while it waits up to
    // 500 ms for the worker thread.
    bool fFound = false;
    {
        uModule& module = Module();
        std::lock_guard lock(module.mutex);
        auto& list = module.mInstrumentList;
        const auto it = std::find(list.begin(), list.end(), object);
        if (it != list.end()) {
            list.erase(it);
            fFound = true;
        }
    }
    if (!fFound) {
        sError = "Instrument::Release: The instrument is not present in the 'mInstrumentList()' list.";
        return false;
    }
    return object->pInterface->DeleteInstance(*object, sError);
}

bool InUse(const InstrumentObject& object) {
    // A lost instrument that is no longer connected still counts as in use while its holders list
    // is not empty.
    return object->pInterface->IsConnected(*object) || !InstrumentDefault::Holders(*object).empty();
}

bool ReleaseAll(bool fAll, std::int64_t eProtocol, std::string& sError) {
    std::vector<InstrumentObject> copy;
    // It works on a copy, because Release takes the list's mutex for each object. A module never
    // made ready returns false here.
    if (!CopyInstrumentList(copy)) return false;
    for (const InstrumentObject& object : copy) {
        if (!fAll && InUse(object)) continue;
        if (eProtocol != 0) {
            uInfo info;
            std::string sInfoError;
            // When GetInfo fails, the object is released whatever eProtocol says.
            if (object->pInterface->GetInfo(*object, info, sInfoError) && info.connection.eProtocol != eProtocol) {
                continue;
            }
        }
        std::string sReleaseError;
        // A failed release is ignored, and the result stays true.
        Release(object, sReleaseError);
    }
    (void)sError;
    return true;
}

bool SameInstrument(const uTaskPrepare& listed, const uTaskPrepare& candidate) {
    // Protocol and interface must both match before any address is compared.
    if (listed.eProtocol != candidate.eProtocol || listed.eInterface != candidate.eInterface) return false;
    switch (listed.eInterface) {
    case InterfaceUsbTmc:
        // A candidate that names no serial number matches any listed device with the same vendor
        // and product ids.
        return listed.usb.iVendorId == candidate.usb.iVendorId && listed.usb.iProductId == candidate.usb.iProductId &&
               (candidate.usb.sSerialNumber.empty() || listed.usb.sSerialNumber == candidate.usb.sSerialNumber);
    case InterfaceVxi11:
        return SameUserModel(listed, candidate) && listed.vxi11.sInstrumentIp == candidate.vxi11.sInstrumentIp &&
               listed.vxi11.iPortmapperPort == candidate.vxi11.iPortmapperPort &&
               listed.vxi11.iCorePort == candidate.vxi11.iCorePort;
    case InterfaceRawTcp:
        return SameUserModel(listed, candidate) && listed.rawTcp.sInstrumentIp == candidate.rawTcp.sInstrumentIp &&
               listed.rawTcp.iPort == candidate.rawTcp.iPort;
    case InterfaceSerial: return SameUserModel(listed, candidate) && listed.serial.sPort == candidate.serial.sPort;
    // An interface not handled above never matches.
    default: return false;
    }
}

InstrumentObject FindExisting(const uTaskPrepare& candidate) {
    uModule& module = Module();
    std::lock_guard lock(module.mutex);
    // Before initialisation, nothing is found.
    if (!module.fInitialised) return nullptr;
    return FindLocked(module, candidate);
}

void UseSystemUsbLibrary(std::int64_t& fLibUsb0, std::int64_t& fLibUsb1) {
    // The two flags are set as complements, so exactly one of them is 1.
    fLibUsb0 = OsVersion::Windows2000() ? 1 : 0;
    fLibUsb1 = 1 - fLibUsb0;
}

InstrumentObject FindOrCreate(const uTaskPrepare& candidate, bool& fCreated, std::string& sError) {
    fCreated = false;
    if (!InitModuleInstrument(sError)) {
        sError = "Instrument::Create: The module could not be initialized.";
        return nullptr;
    }
    // Another owner may find the new object and queue its connect before the creator queues the
    // prepare: the object has at once what the connect takes from the prepare (the adapter, the
    // model), and a USB library where the candidate names none.
    uTaskPrepare prepared = InstrumentDefault::PreparedConnection(candidate, uIdn{});
    // This applies only when neither library flag is set. A candidate that names a library keeps
    // it.
    if (prepared.eInterface == InterfaceUsbTmc && !prepared.fLibUsb0 && !prepared.fLibUsb1)
        UseSystemUsbLibrary(prepared.fLibUsb0, prepared.fLibUsb1);
    uModule& module = Module();
    std::lock_guard lock(module.mutex);
    // The search and the append share one lock. A second caller with the same identity waits here
    // and then finds the object the first caller appended.
    if (InstrumentObject existing = FindLocked(module, candidate)) return existing;
    // Lock order: the list, then the instances; both steps below take the instances' mutex.
    auto pObject = std::make_shared<uInstrumentObject>();
    pObject->pInterface = &InstrumentDefault::Interface();
    if (!pObject->pInterface->NewInstance(*pObject, sError)) return nullptr;
    // The description is set before the object is listed, so a later FindLocked compares against
    // it. If NewInstance fails above, fCreated stays false and sError is set.
    InstrumentDefault::SetConnection(*InstrumentDefault::FindInstance(*pObject), std::move(prepared));
    module.mInstrumentList.push_back(pObject);
    fCreated = true;
    return pObject;
}

bool CopyInstrumentList(std::vector<InstrumentObject>& list) {
    uModule& module = Module();
    std::lock_guard lock(module.mutex);
    // The caller's list is left untouched.
    if (!module.fInitialised) return false;
    list = module.mInstrumentList;
    return true;
}

QImage DrawModelPicture(std::int64_t eModel, int iWidth, int iHeight) {
    switch (eModel) {
    case ModelNone:
    case ModelGeneric:
    case ModelRigolDM3068:
    case ModelSiglentSDS5000XCh2:
    case ModelSiglentSDS5000XCh4:
    case ModelSiglentSVA1000X:
    case ModelTonghuiTH1951:
    case ModelOwnDevicePIC18F: return VectorIcon::PictureGeneric(iWidth, iHeight);
    case 2: return VectorIcon::PictureModel2(iWidth, iHeight);
    case ModelRohdeSchwarzRTB2000Ch2:
    case ModelRohdeSchwarzRTB2000Ch4: return VectorIcon::PictureRtb2000(iWidth, iHeight);
    case ModelRigolDSA: return VectorIcon::PictureDsa800(iWidth, iHeight);
    case ModelRigolDS1000Z:
    case ModelRigolDS1000ZPlus: return VectorIcon::PictureDs1000Z(iWidth, iHeight);
    case ModelRigolDS2000:
    case ModelRigolMSO2000: return VectorIcon::PictureDs2000(iWidth, iHeight);
    case ModelRigolMSO5000Ch2:
    case ModelRigolMSO5000Ch4: return VectorIcon::PictureMso5000(iWidth, iHeight);
    case ModelRigolDG4000: return VectorIcon::PictureDg4000(iWidth, iHeight);
    case ModelRigolDP800: return VectorIcon::PictureDp800(iWidth, iHeight);
    case ModelPicotestM3500A: return VectorIcon::PictureM3500A(iWidth, iHeight);
    case ModelHamegHM2008:
    case ModelHamegHM1508:
    case ModelHamegHM1008: return VectorIcon::PictureHm2008(iWidth, iHeight);
    case ModelSiglentSDS2000XPlusCh2:
    case ModelSiglentSDS2000XPlusCh4: return VectorIcon::PictureSds2000XPlus(iWidth, iHeight);
    // A model not named above gets a null image, and CreateIcon then builds an icon without an
    // image.
    default: return QImage();
    }
}

int IconSize(double dScale, bool fLarge) {
    // For example, a scale of 1.5 gives 150, and a large icon becomes 48. A scale of 1.75 gives
    // 175, which is 64. A scale of 1.0, or any small icon, gives 32.
    const long iScaled = std::lround(100 * dScale);
    if (iScaled == 100 || !fLarge) return 32;
    return iScaled >= 175 ? 64 : 48;
}

// For example, 128 pixels at scale 1.5 becomes 192.
int ScaleToDesktop(int iPixels) { return static_cast<int>(std::lround(iPixels * Utility::DesktopScale())); }

std::vector<std::uint8_t> CreateIcon(std::int64_t eModel, bool fLarge) {
    const int iId = IconFile::Begin(-1, "", 0);
    // A negative id from Begin means no icon file could be started.
    if (iId < 0) return {};
    const int iSize = IconSize(Utility::DesktopScale(), fLarge);
    const QImage picture = DrawModelPicture(eModel, iSize, iSize);
    // A null picture adds no image, but Build still runs on the empty file.
    if (!picture.isNull()) IconFile::AddImage(iId, picture, -1);
    return IconFile::Build(iId);
}

} // namespace Instrument
