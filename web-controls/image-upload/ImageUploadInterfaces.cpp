/*
 * Describes the upload control to the COM layer through static tables: the callable methods with
 * their dispatch ids, an empty event table, and the class entry that ties both to its CLSID and
 * ProgIDs. The tables are function-local statics built at first use, so the class entry can point
 * at the others without relying on initialisation order.
 */
#include "web-controls/image-upload/ImageUploadInterfaces.h"

namespace tn::webctl {

const DispatchTable& ITNImageUploadCtrl::table()
{
    // Late-bound callers invoke by these ids, so they must keep their numbers.
    static const DispatchTable t{ITNImageUploadCtrl::kIid, "ITNImageUploadCtrl", {
        method<&ITNImageUploadCtrl::BrelioImageUpload>(1, "BrelioImageUpload"),
        method<&ITNImageUploadCtrl::BrelioPLImageUpload>(2, "BrelioPLImageUpload"),
        method<&ITNImageUploadCtrl::FilevaneImageUpload>(3, "FilevaneImageUpload"),
    }};
    return t;
}

const DispatchTable& imageUploadEventsTable()
{
    static const DispatchTable t{DIID__ITNImageUploadCtrlEvents, "_ITNImageUploadCtrlEvents", {}};
    return t;
}

const CoClassInfo& imageUploadClass()
{
    static const CoClassInfo info{
        .clsid = CLSID_TNImageUploadCtrl,
        .name = "CTNImageUploadCtrl",
        .description = "CTNImageUploadCtrl Object",
        .progId = "TNImageUpload.TNImageUploadCtrl.1",
        .versionIndependentProgId = "TNImageUpload.TNImageUploadCtrl",
        .threadingModel = "Apartment",
        .defaultInterface = &ITNImageUploadCtrl::table(),
        .sourceInterface = &imageUploadEventsTable(),
    };
    return info;
}

}  // namespace tn::webctl
