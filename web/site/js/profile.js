// The profile editors' scripts: the reload when the application type or the service
// type changes, the checks of the form before it is posted, and the service list popup.

// Reloads the editor of the chosen kind through MainEdit.asp, keeping the name typed.
function reloadEditor(withType) {
  var form = document.editconf;
  var query = "MainEdit.asp?TOP1=YES&AppType=" +
      encodeURIComponent(form.AppType.value) + "&ServiceName=" +
      encodeURIComponent(form.ServiceName.value);
  if (withType) query += "&ATYPE=" + encodeURIComponent(form.Type.value);
  location.href = query;
  return true;
}

function AppType_onchange() {
  if (document.editconf.SVRFNBR.value != "") return true;
  return reloadEditor(false);
}

function Type_onchange() {
  if (document.editconf.SVRFNBR.value != "") return true;
  return reloadEditor(true);
}

// Opens the form of a new service type with what the editor holds (its profile, the
// application type and, for a profile not yet saved, the name and the type chosen),
// which that form carries back.
function addServiceType() {
  var form = document.editconf;
  if (!form) return true;
  location.href = "addport.asp?TOP1=YES&SVRFNBR=" + encodeURIComponent(form.SVRFNBR.value) +
      "&AppType=" + encodeURIComponent(form.AppType.value) + "&ServiceName=" +
      encodeURIComponent(form.ServiceName.value) + "&ATYPE=" + encodeURIComponent(form.Type.value);
  return false;
}

function trimmed(text) {
  return text.replace(/^\s+|\s+$/g, "");
}

// A number of seconds (or kbps, or percent): digits with at most one point.
function isNumberText(text) {
  return /^([0-9]+\.?[0-9]*|\.[0-9]+)$/.test(trimmed(text));
}

// The fields that hold a threshold: a number, or NULL for none (the utilization threshold
// may also be empty).
var thresholdFields = ["ResponseTime", "CompletionTime", "Throughput", "TimeOut", "Util"];

function checksys() {
  var form = document.editconf;
  if (trimmed(form.ServiceName.value) == "") {
    alert("Please enter a profile name.");
    form.ServiceName.focus();
    return false;
  }
  if (!form.Type || form.Type.value == "") {
    alert("Please choose a service type.");
    return false;
  }
  if (!isNumberText(form.POLL.value) || Number(trimmed(form.POLL.value)) <= 0) {
    alert("Please enter the polling period in seconds.");
    form.POLL.focus();
    return false;
  }
  for (var i = 0; i < thresholdFields.length; i++) {
    var field = form[thresholdFields[i]];
    if (!field) continue;
    var value = trimmed(field.value);
    if (thresholdFields[i] == "Util" && value == "") continue;
    if (value.toUpperCase() != "NULL" && !isNumberText(value)) {
      alert("Please enter a number, or NULL for no threshold.");
      if (field.type != "hidden") field.focus();
      return false;
    }
  }
  return true;
}

// Opens the list of the services of the computer entered, in a small window of its own.
function openNTService() {
  var server = document.editconf.NTServerName.value;
  window.open("ntservice.asp?Server=" + encodeURIComponent(server), "QuolvanixServices",
              "width=360,height=420,resizable=yes,scrollbars=yes,status=no,toolbar=no,menubar=no");
  return false;
}
