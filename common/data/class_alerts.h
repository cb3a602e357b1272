// _ClassAlerts: the data class of the alert policy, table ALERTS (QXData.ClassAlerts):
// which method alerts whom when a profile is in a status. Status words are turned into
// status numbers through STATUS (-1 for a word it lacks). Conventions of all data
// classes: data_class.h. Used on the thread that created it.
#ifndef QX_COMMON_DATA_CLASS_ALERTS_H_
#define QX_COMMON_DATA_CLASS_ALERTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/data/data_class.h"

namespace qx {

inline constexpr com::CLSID kClsidClassAlerts =
    com::MakeGuid("{CC09B48E-B207-455C-9B49-2A085D64EA6A}");
inline constexpr char kProgIdClassAlerts[] = "QXData.ClassAlerts";

class IClassAlerts : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{23FD27A0-B3A7-4188-9B91-24D175F3D31C}");

  // Inputs of SaveRecipientICQ (SVRFNBR, SSRFNBR as a status word, the comma lists
  // TORecipient, CCRecipient, BCCRecipient, ICQ) and SavePROGRAMHTTP (ALRFNBR -1 to
  // insert, SVRFNBR, SSRFNBR, one of PROGRAM, HTTP, NTMESSAGE, SNMPTRAP).
  QX_DATA_PROPERTY(int32_t, SVRFNBR)
  QX_DATA_PROPERTY(int32_t, ALRFNBR)
  QX_DATA_PROPERTY(std::string, SSRFNBR)
  QX_DATA_PROPERTY(std::string, TORecipient)
  QX_DATA_PROPERTY(std::string, CCRecipient)
  QX_DATA_PROPERTY(std::string, BCCRecipient)
  QX_DATA_PROPERTY(std::string, PROGRAM)
  QX_DATA_PROPERTY(std::string, HTTP)
  QX_DATA_PROPERTY(std::string, ICQ)
  QX_DATA_PROPERTY(std::string, NTMESSAGE)
  QX_DATA_PROPERTY(std::string, SNMPTRAP)

  // One parent row per profile (SVRFNBR, STRFNBR, SVNAME, SVENABLE) of that number, or of
  // every profile for "ALL" or the empty text, with the chapters rsData (SVRFNBR,
  // ALRFNBR, SSRFNBR, ALMETHOD, ALPARA, SSDESC), rsUrl (SVRFNBR, SPVALUE) and rsPort
  // (SVRFNBR, STRFNBR, STPORT, STSERV, STENABLE).
  virtual RecordsetPtr Read(const std::string& sv_key) = 0;
  // ALERTS rows of one profile under one status number (given as text).
  virtual RecordsetPtr ReadByAlert(const std::string& sv_key, const std::string& ss_key) = 0;
  // ALERTS rows of one profile, or of every profile for "ALL" or the empty text.
  virtual RecordsetPtr ReadAlert(const std::string& sv_key) = 0;
  // A recordset without connection, one text field ALPARA: each name of `method` that
  // the profile has under every status word of `status_words` but the last (callers
  // end the array with "ALL"); positioned on its last row.
  virtual RecordsetPtr ReadALLWeb(const std::string& sv_key, const std::string& method,
                                  const std::vector<std::string>& status_words) = 0;
  // As ReadALLWeb, for every status word of the comma list `statuses`.
  virtual RecordsetPtr ReadAllWin(const std::string& sv_key, const std::string& method,
                                  const std::string& statuses) = 0;
  // Replaces the recipient rows of profile SVRFNBR and status SSRFNBR from the lists, in
  // one transaction: with ICQ set its ICQ rows, otherwise the TO, CC and BCC rows (a list
  // left unset ends with none). Afterwards the four lists are unset.
  virtual int32_t SaveRecipientICQ() = 0;
  // Inserts (ALRFNBR -1) or updates one PROGRAM, HTTP, NTMESSAGE or SNMPTRAP row.
  virtual int32_t SavePROGRAMHTTP() = 0;
  virtual int32_t DeletePROGRAMHTTP(const std::string& al_key) = 0;
  // Single rows by profile number, status word, method word and parameter, each change
  // in one transaction (Modify deletes the old rows and adds the new one together).
  virtual int32_t AddNew(int32_t profile, const std::string& status, const std::string& method,
                         const std::string& name) = 0;
  virtual int32_t Delete(int32_t profile, const std::string& status, const std::string& method,
                         const std::string& name) = 0;
  // Deletes the rows of one method of every profile and status.
  virtual int32_t DeleteMethod(const std::string& method) = 0;
  virtual int32_t Modify(int32_t profile, const std::string& status, const std::string& method,
                         const std::string& old_name, const std::string& new_name) = 0;
  virtual int32_t ModifyWeb(int32_t profile, const std::string& status, const std::string& method,
                            const std::string& old_name, const std::string& new_name) = 0;
  // 1 when the name is assigned (e-mail: TO, CC or BCC; ICQ), else -1.
  virtual int32_t VerifyEmailUser(const std::string& sv_key, const std::string& status,
                                  const std::string& name) = 0;
  virtual int32_t VerifyALLEmailUser(const std::string& sv_key,
                                     const std::vector<std::string>& status_words,
                                     const std::string& name) = 0;
  virtual int32_t VerifyALLICQEmailUser(const std::string& sv_key,
                                        const std::vector<std::string>& status_words,
                                        const std::string& name) = 0;
  virtual int32_t VerifyICQUser(const std::string& sv_key, const std::string& status,
                                const std::string& name) = 0;
  virtual std::string GetLastError() = 0;
};

}  // namespace qx

#endif  // QX_COMMON_DATA_CLASS_ALERTS_H_
