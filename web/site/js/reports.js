// The buttons of the Report section's listing and summary forms and report pages:
// Report sends the summary form to the dispatcher, Export the listing form to its CSV
// export, Purge the listing form back to its page with Delete=YES, Print prints the
// report. Each posts to a fixed address, so values of the page's own query (those an
// export came back with) never stand in for the form's.

function submitList() {
  var form = document.getElementById("summaryForm1");
  form.action = "SaveSummary.asp?TOP3=YES";
  form.submit();
}

function submitExport() {
  var form = document.getElementById("ListForm1");
  form.action = "SaveListExport.asp?TOP3=YES";
  form.submit();
}

// Purge: asks first, since the poll log of the whole range is deleted.
function SubmitDelete() {
  if (confirm("Do you really want to delete the poll log of the profile and dates chosen?")) {
    var form = document.getElementById("ListForm1");
    form.action = "EditList.asp?TOP3=YES&Delete=YES";
    form.submit();
  }
}

// Min, Average and Max apply to the summaries only: they are offered unless
// "Per Sample" is chosen.
function Markbox() {
  var form = document.getElementById("summaryForm1");
  if (!form) return;
  var perSample = document.getElementById("DDate_LIST").checked;
  ["Min", "Average", "Max"].forEach(function (name) {
    document.getElementById(name).disabled = perSample;
  });
}

function doPrint() {
  window.print();
}

window.addEventListener("DOMContentLoaded", Markbox);
