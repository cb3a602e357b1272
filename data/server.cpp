// The class table of the QXData server.
#include "platform/com/server.h"
#include "common/data/class_alarm_log.h"
#include "common/data/class_alert_recipient.h"
#include "common/data/class_alerts.h"
#include "common/data/class_email_server.h"
#include "common/data/class_poll_log.h"
#include "common/data/class_poll_rslt.h"
#include "common/data/class_service.h"
#include "common/data/class_system_log.h"
#include "common/data/class_user.h"
#include "common/data/service_type_classes.h"
#include "data/class_alarm_log.h"
#include "data/class_alert_recipient.h"
#include "data/class_alerts.h"
#include "data/class_email_server.h"
#include "data/class_poll_log.h"
#include "data/class_poll_rslt.h"
#include "data/class_service.h"
#include "data/class_system_log.h"
#include "data/class_user.h"
#include "data/service_type_classes.h"

namespace {

// Each row ties an implementing class, the template argument, to the class id, program id and name
// under which clients ask for it. The three must speak of the same class, because the template
// argument alone decides which C++ type the row stands for. All rows share one library id and the
// "Apartment" threading model, in which calls to an object run on the thread of its apartment. The
// service-type classes count on that: they keep field values between calls and take no lock around
// them.
const com::ClassEntry kClasses[] = {
    com::ClassEntryOf<qxdata::ClassService>({qx::kClsidClassService, qx::kProgIdClassService, 1,
                                             "ClassService", "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassPollLog>({qx::kClsidClassPollLog, qx::kProgIdClassPollLog, 1,
                                             "ClassPollLog", "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassPollRslt>({qx::kClsidClassPollRslt, qx::kProgIdClassPollRslt, 1,
                                              "ClassPollRslt", "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassSystemLog>({qx::kClsidClassSystemLog, qx::kProgIdClassSystemLog,
                                               1, "ClassSystemLog", "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassAlarmLog>({qx::kClsidClassAlarmLog, qx::kProgIdClassAlarmLog, 1,
                                              "ClassAlarmLog", "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassAlerts>({qx::kClsidClassAlerts, qx::kProgIdClassAlerts, 1,
                                            "ClassAlerts", "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassAlertRecipient>(
        {qx::kClsidClassAlertRecipient, qx::kProgIdClassAlertRecipient, 1, "ClassAlertRecipient",
         "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassEmailServer>({qx::kClsidClassEmailServer,
                                                 qx::kProgIdClassEmailServer, 1, "ClassEmailServer",
                                                 "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassUser>(
        {qx::kClsidClassUser, qx::kProgIdClassUser, 1, "ClassUser", "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassWellKnownServiceType>(
        {qx::kClsidClassWellKnownServiceType, qx::kProgIdClassWellKnownServiceType, 1,
         "ClassWellKnownServiceType", "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassQXServiceType>(
        {qx::kClsidClassQXServiceType, qx::kProgIdClassQXServiceType, 1, "ClassQXServiceType",
         "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassUserServiceType>(
        {qx::kClsidClassUserServiceType, qx::kProgIdClassUserServiceType, 1, "ClassUserServiceType",
         "Apartment", qx::kLibidQXData}),
};

}  // namespace

// Hands the whole table to the platform's server macro, so a new class needs its row in kClasses
// as well as its two headers above. The line must follow the table it names. It stands outside the
// unnamed namespace, so that what the macro defines at this point is not confined to this source
// by that namespace.
QX_COM_SERVER(kClasses)
