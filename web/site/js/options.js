// Checks of the Configure section's forms before they are posted, and the delete
// confirmation of its lists.

// The service-type editor (form editport, or the form given): a port from 1 to 65535
// and a name.
function IsPort(form) {
  form = form || document.editport;
  var port = form.Number.value.replace(/^\s+|\s+$/g, "");
  if (!/^[0-9]+$/.test(port) || Number(port) < 1 || Number(port) > 65535) {
    alert("Please enter a port number from 1 to 65535.");
    form.Number.focus();
    return false;
  }
  if (form.Service.value.replace(/^\s+|\s+$/g, "") == "") {
    alert("Please enter the name of the service type.");
    form.Service.focus();
    return false;
  }
  return true;
}

// Asks before a delete link is followed.
function WarnMessage(what) {
  return confirm("Do you really want to delete " + what + "?");
}

// The sort-order form: one order chosen.
function datacheck() {
  var select = document.monitor.USSORTORD;
  if (select.selectedIndex < 0) {
    alert("Please choose a sort order.");
    return false;
  }
  return true;
}

// The SMTP server form: a sender address and a server.
function isValidEmail() {
  var form = document.editServer;
  if (!form.ESORIGIN) return true;
  var origin = form.ESORIGIN.value.replace(/^\s+|\s+$/g, "");
  if (!/^[^@\s<>"]+@[^@\s<>"]+$/.test(origin)) {
    alert("Please enter the sender's e-mail address, such as monitor@example.com.");
    form.ESORIGIN.focus();
    return false;
  }
  if (form.ESSEADD.value.replace(/^\s+|\s+$/g, "") == "") {
    alert("Please enter the host name or address of the SMTP server.");
    form.ESSEADD.focus();
    return false;
  }
  return true;
}
