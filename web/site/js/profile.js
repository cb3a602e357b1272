// The profile editors' scripts: the reload when the application type or the service
// type changes, and the checks of the form before it is posted.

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

function trimmed(text) {
  return text.replace(/^\s+|\s+$/g, "");
}

// A number of seconds (or kbps, or percent): digits with at most one point.
function isNumberText(text) {
  return /^([0-9]+\.?[0-9]*|\.[0-9]+)$/.test(trimmed(text));
}

// The fields that hold a threshold: a number, or NULL for none.
var thresholdFields = ["ResponseTime", "CompletionTime", "Throughput", "TimeOut",
                       "Utilization"];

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
    if (value.toUpperCase() != "NULL" && !isNumberText(value)) {
      alert("Please enter a number, or NULL for no threshold.");
      if (field.type != "hidden") field.focus();
      return false;
    }
  }
  return true;
}
