// The buttons of the alarm-log and system-log pages: Purge and Export post the page's
// search form to its own address with Delete=YES or SAVE=YES added.

function logForm() {
  return document.getElementById("AlarmLogForm") || document.getElementById("SystemLog");
}

function postLogForm(key) {
  var form = logForm();
  var action = form.getAttribute("action");
  form.action = action + (action.indexOf("?") < 0 ? "?" : "&") + key + "=YES";
  form.submit();
}

// Purge: asks first, since the entries of the whole range are deleted.
function SubmitDelete() {
  if (confirm("Do you really want to delete the log entries of the dates chosen?")) {
    postLogForm("Delete");
  }
}

// Export: writes the range's entries to a CSV file.
function SubmitJS() {
  postLogForm("SAVE");
}
