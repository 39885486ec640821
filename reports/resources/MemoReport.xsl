<?xml version="1.0" encoding="UTF-8"?>
<!--
  The project text item: the data holds the title ("textheader"), the
  template's lines as "text" elements separated by "br", and each
  placeholder's value as an element named after it ("project_name",
  "datum" ...). Written as an HTML fragment in UTF-16, one paragraph with a
  line break per template line; the line ends that pad the "text" elements
  are dropped.

  "&minus;" in a value is shown as U+2212 by a plain text replacement, so
  output escaping is never disabled.

  The title, the template's lines and each value are the user's texts: the
  title and the paragraph take their direction from their text
  (dir="auto"), each value stands in a <bdi> of its own. Written in any
  script, with any directional control, a value reorders nothing of the
  line around it.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-16" indent="no"/>

  <xsl:variable name="minus-entity" select="'&amp;minus;'"/>

  <xsl:template match="/data">
    <div class="report-item project-text">
      <h2 class="item-title" dir="auto">
        <xsl:call-template name="show-minus">
          <xsl:with-param name="text" select="string(textheader)"/>
        </xsl:call-template>
      </h2>
      <p class="project-text" dir="auto">
        <xsl:apply-templates select="textheader/following-sibling::node()[position() &gt; 1 or not(self::br)]"/>
      </p>
    </div>
  </xsl:template>

  <xsl:template match="text">
    <xsl:call-template name="show-minus">
      <xsl:with-param name="text" select="translate(., '&#13;&#10;', '')"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template match="br">
    <br/>
  </xsl:template>

  <!-- A placeholder's value. -->
  <xsl:template match="*">
    <bdi class="{local-name()}">
      <xsl:call-template name="show-minus">
        <xsl:with-param name="text" select="string(.)"/>
      </xsl:call-template>
    </bdi>
  </xsl:template>

  <!-- Text between the elements is only their padding. -->
  <xsl:template match="text()"/>

  <!-- Every "&minus;" of the text as U+2212, the rest as it stands. -->
  <xsl:template name="show-minus">
    <xsl:param name="text"/>
    <xsl:choose>
      <xsl:when test="contains($text, $minus-entity)">
        <xsl:value-of select="substring-before($text, $minus-entity)"/>
        <xsl:text>&#x2212;</xsl:text>
        <xsl:call-template name="show-minus">
          <xsl:with-param name="text" select="substring-after($text, $minus-entity)"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="$text"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
